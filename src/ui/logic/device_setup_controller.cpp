/*
 * Fills the set-up screen's record and binds this computer to the account. start() runs two
 * independent loads, one for the computer's name and one for the bound devices. A bind takes the
 * fingerprint, calls the API, sorts out a refusal, prepares a key for the first region and then
 * tells the session, whose change replaces the screen. The record is replaced as a whole through
 * update(). Code that touches the controller after a wait first checks a QPointer, since the
 * screen may have gone meanwhile.
 */
#include "ui/logic/device_setup_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_types.h"
#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "ui/logic/setup_texts.h"

#include <QPointer>

namespace lirano {

namespace {

// After a sign-out nothing of the former user is stored or asked for again.
bool signedOut(const SessionSource &session) {
  // These statuses stop the work and any other lets it go on, so a status added to AuthStatus
  // counts as signed in until it is named here.
  const AuthStatus s = session.status();
  return s == AuthStatus::unauthenticated || s == AuthStatus::error || s == AuthStatus::initial;
}

} // namespace

DeviceSetupController::DeviceSetupController(DeviceSetupDeps deps, QObject *parent)
    : StateNotifier<DeviceSetupState>(DeviceSetupState{}, parent), m_deps(std::move(deps)) {}

// Edits a copy and hands it over whole, so the fields changed by one call arrive together. The
// change runs before update() returns, which is why callers may capture their locals by reference.
void DeviceSetupController::update(const std::function<void(DeviceSetupState &)> &change) {
  DeviceSetupState next = state();
  change(next);
  setState(std::move(next));
}

// Asked of the session on each call, while limitReached in the record keeps the answer worked out
// at the last load.
int DeviceSetupController::limit() const {
  return deviceLimit(m_deps.session.user());
}

void DeviceSetupController::start() {
  // Started side by side; each guards itself against the screen going away.
  _loadDeviceInfo();
  _loadBoundDevices();
}

QCoro::Task<> DeviceSetupController::_loadDeviceInfo() {
  QPointer<DeviceSetupController> self(this);
  QString name;
  try {
    const DeviceInfo info = co_await m_deps.fingerprint.getDeviceInfo();
    // A fingerprint without a name and one that failed get different words, so the record gets a
    // readable name either way.
    name = info.deviceName.isEmpty() ? QStringLiteral("Устройство") : info.deviceName;
  } catch (...) {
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
    // An item whose parsing throws ends in the catch below, so the whole answer is dropped rather
    // than shown in part.
    for (const Json &item : list)
      devices.append(Device::fromJson(item));
  } catch (...) {
    co_return; // nothing shown; the panel keeps what it had
  }
  if (!self)
    co_return;
  const int max = limit();
  update([&](DeviceSetupState &s) {
    // Must come before the move on the next line, which takes the list's contents away. With a
    // limit of 3, three devices set the flag and two do not.
    s.limitReached = devices.size() >= max;
    s.boundDevices = std::move(devices);
  });
}

// Both kinds of timeout become one. Otherwise a failure with a status counts as an HTTP refusal,
// and one without stays "other" with status 0.
BindFailure DeviceSetupController::toBindFailure(const ApiFailure &failure) {
  BindFailure f;
  if (failure.kind() == FailureKind::connectionTimeout ||
      failure.kind() == FailureKind::receiveTimeout) {
    f.kind = BindFailure::Kind::timeout;
  } else if (failure.status()) {
    f.kind = BindFailure::Kind::http;
    f.status = *failure.status();
    // The detail may be JSON of another type, and get() would throw on it. This runs inside a
    // catch handler of _bindDevice, whose sibling handlers would not catch that.
    if (const auto detail = failure.detail(); detail && detail->is_string())
      f.detail = QString::fromStdString(detail->get<std::string>());
  }
  return f;
}

QCoro::Task<> DeviceSetupController::_bindDevice(QString customName, QString deviceType) {
  // A second request while one is running is ignored. The flag is set before the first wait, so no
  // other call can slip in between the check and the setting.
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
  ApiClient &api = deps.api;
  std::optional<BindFailure> failure;
  QString deviceId;
  try {
    const DeviceInfo info = co_await deps.fingerprint.getDeviceInfo();
    // Kept outside the try and set before the call, so a refusal treated as bound still has the id
    // for the region key.
    deviceId = info.deviceId;
    // Without an id or a name nothing is sent; the attempt ends as a failure of the kind "other".
    if (info.deviceId.isEmpty() || info.deviceName.isEmpty()) {
      failure = BindFailure{};
    } else {
      const QString name = customName.trimmed();
      co_await api.bindDevice(info.deviceId, info.deviceName, deviceType,
                              name.isEmpty() ? std::nullopt : std::optional(name));
    }
  } catch (const ApiFailure &e) {
    failure = toBindFailure(e);
  } catch (...) {
    failure = BindFailure{};
  }

  if (failure) {
    if (!self)
      co_return; // nobody left to tell
    switch (classifyBindFailure(*failure)) {
    // Leaves the switch and joins the path of a successful binding below.
    case BindFailureHandling::treatAsBound:
      qCInfo(lcUi).noquote() << "SETUP: bind refused without a limit word; going on as bound";
      break;
    case BindFailureHandling::limitReached:
      // Reloaded first, so the message asking to unbind a device appears beside the current list.
      // Binding is still set meanwhile, which keeps a new attempt out. A failed reload is
      // swallowed there, and the message still follows.
      co_await _loadBoundDevices();
      if (!self)
        co_return;
      update([](DeviceSetupState &s) {
        s.errorText = kDeviceLimitMessage;
        s.binding = false;
      });
      co_return;
    case BindFailureHandling::showError:
      update([&](DeviceSetupState &s) {
        s.errorText = bindFailureMessage(*failure);
        s.binding = false;
      });
      co_return;
    }
  }

  // Awaited before the session is told, so the attempt to store a key is over when the screen
  // changes. Its failures stay inside and cannot hold up the binding.
  co_await _prepareFirstRegionKey(deps, deviceId);
  // The hook is optional, and the user may have signed out during the waits above.
  if (deps.ensureCascadeKeys && !signedOut(deps.session))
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
  SecureStorage &secure = deps.secure;
  Clock &clock = deps.clock;
  const SessionSource &session = deps.session;
  try {
    const Json regions = co_await api.getRegions();
    if (signedOut(session))
      co_return;
    if (!regions.is_array() || regions.empty())
      co_return;
    const Json &first = regions.front();
    // The order matters: reading a missing key through a const Json is undefined, so contains()
    // has to come before the brackets.
    if (!first.is_object() || !first.contains("code") || !first["code"].is_string())
      co_return;
    const QString code = QString::fromStdString(first["code"].get<std::string>());
    store.setString(keys::cachedKeyRegion, code);
    store.setString(keys::selectedRegion, code);

    const Json answer = co_await api.switchRegion(code, deviceId);
    // Checked again because the sign-out may have come during the second request; the key must
    // then not be saved.
    if (signedOut(session))
      co_return;
    if (!answer.is_object() || !answer.contains("connection_key") ||
        !answer["connection_key"].is_string() ||
        answer["connection_key"].get<std::string>().empty())
      co_return;
    // A field the answer lacks is stored as null, so the cache entry has the same keys whatever
    // the server left out.
    auto member = [&](const char *name) { return answer.contains(name) ? answer[name] : Json(); };
    Json cache = Json::object();
    cache["id"] = member("id");
    cache["server_id"] = member("server_id");
    cache["server_name"] = member("server_name");
    cache["connection_key"] = answer["connection_key"];
    cache["is_active"] = true;
    // A missing and a null creation time are treated alike: the clock's current time takes their
    // place.
    cache["created_at"] = answer.contains("created_at") && !answer["created_at"].is_null()
                              ? answer["created_at"]
                              : Json(clock.now().toString(Qt::ISODateWithMs).toStdString());
    co_await secure.saveKeyCache(std::move(cache));
  } catch (...) {
    qCInfo(lcUi).noquote() << "SETUP: first region key not prepared";
  }
}

// The three handlers only choose the text; the record is touched after them, once the screen is
// known to be there still.
QCoro::Task<> DeviceSetupController::_unbindDevice(QString deviceId) {
  QPointer<DeviceSetupController> self(this);
  std::optional<QString> failureText;
  try {
    co_await m_deps.api.unbindDevice(deviceId);
  } catch (const ApiFailure &e) {
    failureText = e.message();
  } catch (const std::exception &e) {
    failureText = QString::fromUtf8(e.what());
  } catch (...) {
    failureText = QStringLiteral("неизвестная ошибка");
  }
  if (!self)
    co_return;
  if (failureText) {
    update([&](DeviceSetupState &s) {
      s.errorText = QStringLiteral("Ошибка отвязки: %1").arg(*failureText);
    });
    co_return;
  }
  co_await _loadBoundDevices();
  // The old error, such as the limit message, goes only after the reload has ended.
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
