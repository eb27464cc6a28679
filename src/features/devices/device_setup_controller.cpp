#include "features/devices/device_setup_controller.h"

#include "core/api/api_client.h"
#include "core/async/clock.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/util/device_fingerprint.h"
#include "features/common/device_binding.h"
#include "features/common/failure_texts.h"
#include "features/common/key_cache.h"

#include <QPointer>

namespace lirano {

int deviceLimit(const std::optional<User> &user) {
  return user ? user->maxDevices : 3;
}

DeviceSetupController::DeviceSetupController(DeviceSetupDeps deps, QObject *parent)
    : StateNotifier<DeviceSetupState>(DeviceSetupState{}, parent), m_deps(std::move(deps)),
      m_tasks(lcUi(), QStringLiteral("SETUP")) {}

void DeviceSetupController::update(const std::function<void(DeviceSetupState &)> &change) {
  DeviceSetupState next = state();
  change(next);
  setState(std::move(next));
}

int DeviceSetupController::limit() const {
  return deviceLimit(m_deps.session.user());
}

void DeviceSetupController::start() {
  // Side by side; each guards itself against the screen going away.
  m_tasks.start(_loadDeviceInfo(), "device name");
  m_tasks.start(_loadBoundDevices(), "device list");
}

void DeviceSetupController::bind(const QString &customName, const QString &deviceType) {
  m_tasks.start(_bindDevice(customName, deviceType), "binding");
}

void DeviceSetupController::unbind(const QString &deviceId) {
  m_tasks.start(_unbindDevice(deviceId), "unbinding");
}

QCoro::Task<> DeviceSetupController::_loadDeviceInfo() {
  QPointer<DeviceSetupController> self(this);
  QString name;
  try {
    const DeviceInfo info = co_await m_deps.fingerprint.getDeviceInfo();
    name = info.deviceName.isEmpty() ? QStringLiteral("Устройство") : info.deviceName;
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcUi, "SETUP"), "reading this computer's identity");
    name = QStringLiteral("Неизвестное устройство");
  }
  if (self)
    update([&](DeviceSetupState &s) { s.deviceName = name; });
}

QCoro::Task<> DeviceSetupController::_loadBoundDevices() {
  QPointer<DeviceSetupController> self(this);
  QList<Device> devices;
  try {
    const Json list = co_await m_deps.api.getDevices();
    for (const Json &item : list)
      devices.append(Device::fromJson(item));
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcUi, "SETUP"), "listing the bound devices");
    co_return; // nothing shown; the panel keeps what it had
  }
  if (!self)
    co_return;
  const int max = limit();
  update([&](DeviceSetupState &s) {
    s.limitReached = devices.size() >= max;
    s.boundDevices = std::move(devices);
  });
}

QCoro::Task<> DeviceSetupController::_bindDevice(QString customName, QString deviceType) {
  if (state().binding)
    co_return;
  QPointer<DeviceSetupController> self(this);
  update([](DeviceSetupState &s) {
    s.binding = true;
    s.errorText.reset();
  });

  // The services outlive the screen; the screen may go (skip, sign-out) while this waits, and
  // a binding that went through is followed up whatever became of the screen.
  const DeviceSetupDeps deps = m_deps;
  const BindOutcome outcome =
      co_await bindThisComputer(deps.api, deps.fingerprint, customName, deviceType);
  if (!outcome.bound()) {
    if (!self)
      co_return; // nobody left to tell
    if (outcome.result == BindOutcome::Result::limitReached) {
      co_await _loadBoundDevices();
      if (!self)
        co_return;
      update([](DeviceSetupState &s) {
        s.errorText = kDeviceLimitMessage;
        s.binding = false;
      });
      co_return;
    }
    const QString text = bindFailureMessage(outcome.failure());
    update([&](DeviceSetupState &s) {
      s.errorText = text;
      s.binding = false;
    });
    co_return;
  }

  co_await _prepareFirstRegionKey(deps, outcome.deviceId);
  if (deps.ensureCascadeKeys && !deps.session.signedOut())
    deps.ensureCascadeKeys();
  if (!self)
    co_return;
  // Binding stays set: the session's change replaces this screen.
  m_deps.session.deviceBound();
}

QCoro::Task<> DeviceSetupController::_prepareFirstRegionKey(DeviceSetupDeps deps,
                                                            QString deviceId) {
  // Best effort: the home screen can connect at once when this works, and fetches a key itself
  // when it does not. The device is bound by now, so this goes on even if the screen goes;
  // it therefore holds the long-lived services itself, not through the controller.
  ApiClient &api = deps.api;
  PreferenceStore &store = deps.store;
  KeyCache cache(deps.secure);
  const std::function<bool()> signedOut = deps.session.signedOut;
  try {
    const Json regions = co_await api.getRegions();
    if (signedOut())
      co_return;
    if (!regions.is_array() || regions.empty())
      co_return;
    const Json &first = regions.front();
    if (!first.is_object() || !first.contains("code") || !first["code"].is_string())
      co_return;
    const QString code = QString::fromStdString(first["code"].get<std::string>());
    store.setString(keys::cachedKeyRegion, code);
    store.setString(keys::selectedRegion, code);

    const Json answer = co_await api.switchRegion(code, deviceId);
    if (signedOut())
      co_return;
    VpnKey key = VpnKey::fromJson(answer, deps.clock.now());
    if (key.connectionKey.isEmpty())
      co_return;
    key.isActive = true;
    co_await cache.save(key);
  } catch (const std::exception &e) {
    qCInfo(lcUi).noquote() << "SETUP: first region key not prepared:" << failureMessage(e);
  }
}

QCoro::Task<> DeviceSetupController::_unbindDevice(QString deviceId) {
  QPointer<DeviceSetupController> self(this);
  std::optional<QString> failure;
  try {
    co_await m_deps.api.unbindDevice(deviceId);
  } catch (const std::exception &e) {
    failure = unbindingFailedText(e);
  }
  if (!self)
    co_return;
  if (failure) {
    update([&](DeviceSetupState &s) { s.errorText = failure; });
    co_return;
  }
  co_await _loadBoundDevices();
  if (self)
    update([](DeviceSetupState &s) { s.errorText.reset(); });
}

void DeviceSetupController::skipBinding() {
  m_deps.session.skipBinding();
}

void DeviceSetupController::logout() {
  m_deps.session.logout();
}

} // namespace lirano
