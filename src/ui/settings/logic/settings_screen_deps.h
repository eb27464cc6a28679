#pragma once

namespace lirano {

class CascadeKeysNotifier;
class RunningProcessSource;
class SettingsNotifier;

// What the settings screen and the per-process screen work with.
struct SettingsScreenDeps {
  SettingsNotifier &settings;
  CascadeKeysNotifier &cascade;
  RunningProcessSource *runningProcesses = nullptr; // none: the running list stays empty
};

} // namespace lirano
