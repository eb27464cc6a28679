#pragma once

#include "core/async/task_scope.h"
#include "core/models/device.h"
#include "core/models/user.h"
#include "core/util/test_probe.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lirano {

class ApiClient;
class Clock;
class DeviceFingerprint;
class PreferenceStore;
class SecureStorage;

// The set-up screen's own record; lives as long as the screen.
struct DeviceSetupState {
  bool binding = false;             // a binding is in progress
  std::optional<QString> errorText; // shown in the red box
  QString deviceName;               // this computer's name; empty while it is being read
  QList<Device> boundDevices;       // the account's devices as the server sent them
  bool limitReached = false;        // bound devices have reached the account's limit
};

// What the set-up screen needs of the session controller. Every member is set; the session
// outlives any screen.
struct SetupSession {
  std::function<bool()> signedOut; // nothing of the former user is stored or asked for then
  std::function<std::optional<User>()> user;
  std::function<void()> deviceBound;
  std::function<void()> skipBinding;
  std::function<void()> logout;
};

// What the set-up screen needs besides the session.
struct DeviceSetupDeps {
  ApiClient &api;
  DeviceFingerprint &fingerprint;
  SecureStorage &secure;
  PreferenceStore &store;
  Clock &clock;
  SetupSession session;
  // Asks the cascade key store for this device's keys (started, not awaited).
  std::function<void()> ensureCascadeKeys;
};

// Device limit of the account (3 without a user).
int deviceLimit(const std::optional<User> &user);

// Binds this computer from the set-up screen: talks to the backend directly, prepares a key
// for the first region after binding, and hands over to the session controller.
class DeviceSetupController : public StateNotifier<DeviceSetupState> {
  Q_OBJECT
public:
  explicit DeviceSetupController(DeviceSetupDeps deps, QObject *parent = nullptr);

  // The two loads of the screen's start, side by side.
  void start();
  // The screen's intents: each starts its operation without waiting. `bind` comes after the two
  // dialogs, with the chosen name (empty: none) and device type.
  void bind(const QString &customName, const QString &deviceType);
  void unbind(const QString &deviceId);
  void skipBinding();
  void logout();

  // The account's device limit (3 without a user).
  int limit() const;
  bool showLimitPanel() const { return state().limitReached && !state().boundDevices.isEmpty(); }

private:
  friend struct TestProbe<DeviceSetupController>;

  QCoro::Task<> _loadDeviceInfo();
  QCoro::Task<> _loadBoundDevices();
  QCoro::Task<> _bindDevice(QString customName, QString deviceType);
  QCoro::Task<> _unbindDevice(QString deviceId);
  // Static: it goes on after the screen (and this controller) went away.
  static QCoro::Task<> _prepareFirstRegionKey(DeviceSetupDeps deps, QString deviceId);
  void update(const std::function<void(DeviceSetupState &)> &change);

  DeviceSetupDeps m_deps;
  TaskScope m_tasks;
};

} // namespace lirano
