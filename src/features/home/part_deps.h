#pragma once

namespace lirano {

class ApiClient;
class Clock;
class DeviceFingerprint;
class KeyCache;
class PreferenceStore;
class SecureStorage;

// What the connection controller's parts that handle keys (the key loader, the fallback
// machine) use besides their host.
struct KeyPartDeps {
  ApiClient &api;
  Clock &clock;
  PreferenceStore &store;
  SecureStorage &secure;
  DeviceFingerprint &fingerprint;
  KeyCache &keyCache;
};

} // namespace lirano
