/*
 * Runs the user's session: it checks the stored tokens at start, signs in and out, registers, and
 * updates the profile and password, publishing results as whole AuthState values. checkAuth and
 * login store what the backend answered, then let _resolveUserStatus choose between the signed-in
 * state and device setup. Work that talks to the backend notes m_session before its first wait and
 * compares it afterwards; logout and forceUnauthenticated raise that number, which makes older
 * answers stale. A QPointer tells a resumed coroutine whether the notifier still exists.
 */
#include "features/auth/auth_notifier.h"

#include "core/api/api_client.h"
#include "core/async/time_limit.h"
#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/models/auth_response.h"
#include "core/models/device.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "features/common/failure_texts.h"
#include "features/common/key_cache.h"

#include <QPointer>
#include <QStringList>

namespace lirano {

namespace {

// Session steps whose failure is ignored on purpose are still said in vpn_debug.log.
FailureLog authFailures(const FileLog &debugLog) {
  return {&lcAuth, QStringLiteral("AUTH"), debugLog};
}

// A sign-out step: a failure is said in the log and the sign-out goes on.
QCoro::Task<> loggedStep(FailureLog log, const char *what, QCoro::Task<> step) {
  // The log and the step were taken by value, so they stay alive if the caller stops waiting at
  // its time limit. The description is only a pointer kept across the wait, so pass a string
  // literal.
  co_await tryOrLog(std::move(log), what, std::move(step));
}

// The member of a JSON object, or null.
Json member(const Json &object, const char *key) {
  // A non-object gives null as well, so calls can be nested: registerAccount reads the plan inside
  // the user, and a missing user simply yields null.
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? Json() : *it;
}

// The member when present and not null.
std::optional<Json> optionalMember(const Json &object, const char *key) {
  // A missing member and a JSON null both become "no list", which makes _resolveUserStatus ask the
  // backend. An empty array is a value and stays one: it says that no device is bound.
  Json value = member(object, key);
  if (value.is_null())
    return std::nullopt;
  return value;
}

// Wraps a plain call in a task so that logout can hand it to loggedStep; an exception is kept in
// the task until it is awaited. QCoro starts a task at the call, so clearAll is called before
// endsWithin begins to wait.
QCoro::Task<> clearAllStep(SecureStorage &secure) {
  secure.clearAll();
  co_return;
}

} // namespace

QCoro::Task<> AuthNotifier::clearPrefsStep(QPointer<AuthNotifier> notifier) {
  if (notifier)
    notifier->_clearVpnPrefs();
  co_return;
}

// The deps hold references, so the services must outlive this object. Naming it as the receiver
// makes Qt drop the connection when it is destroyed.
AuthNotifier::AuthNotifier(AuthDeps deps, QObject *parent)
    : StateNotifier<AuthState>(AuthState::start(), parent), m_deps(std::move(deps)) {
  connect(&m_deps.secure.events(), &SecureStorageEvents::tokensRejected, this,
          &AuthNotifier::onTokensRejected);
}

// Acts only while a signed-in state is shown. Once the sign-out has finished, the status is
// neither of the two accepted ones, so a later signal does nothing.
void AuthNotifier::onTokensRejected() {
  // A check without a cached profile (loading) signs out on its own; a sign-in under way
  // (loading too) is not the refused session.
  switch (state().status) {
  case AuthStatus::authenticated:
  case AuthStatus::needsSetup:
    break;
  default:
    return;
  }
  _log(QStringLiteral("session refused by the backend, signing out"));
  endRejectedSession(); // runs on; it checks this object after each wait
}

QCoro::Task<> AuthNotifier::endRejectedSession() {
  QPointer<AuthNotifier> self(this);
  // The caller discards the task, so an exception leaving this coroutine would be seen by nobody;
  // it is logged here instead.
  try {
    co_await logout();
  } catch (...) {
    if (self)
      logCaught(authFailures(m_deps.debugLog), "signing out the refused session");
  }
  // The expiry text replaces the plain signed-out state only while that state still stands; a
  // status set by something else in between is kept.
  if (self && state().status == AuthStatus::unauthenticated)
    setState(AuthState::failed(sessionExpiredText));
}

AuthNotifier::~AuthNotifier() = default;

void AuthNotifier::_log(const QString &message) const {
  m_deps.debugLog.write(QStringLiteral("AUTH: ") + message);
  qCInfo(lcAuth).noquote() << QStringLiteral("AUTH: ") + message;
}

std::optional<QString> AuthNotifier::_getFcmToken() const {
  return m_deps.store.getString(keys::fcmToken);
}

QCoro::Task<> AuthNotifier::_sendFcmToken() {
  const auto token = _getFcmToken();
  if (!token || token->isEmpty())
    co_return;
  // Taken out of m_deps before the wait, because the notifier may be gone when the answer arrives.
  ApiClient &api = m_deps.api;
  try {
    co_await api.updateFcmToken(*token);
    qCInfo(lcAuth).noquote() << "FCM token sent to backend";
  } catch (const std::exception &e) {
    qCInfo(lcAuth).noquote() << "FCM token send failed:" << e.what();
  }
}

void AuthNotifier::startFcmTokenSend() {
  _sendFcmToken(); // runs on; it touches nothing of this object after its first wait
}

// False tells the caller that the session has ended and that it must stop without touching the
// state. The session is compared before the write, so a stale answer writes nothing, and again
// after it, because a sign-out may have happened during the wait.
QCoro::Task<bool> AuthNotifier::storeUser(Json raw, bool alsoForNotices, quint64 session) {
  if (!isCurrent(session))
    co_return false;
  QPointer<AuthNotifier> self(this);
  // Held as references to the services, since the removal below also runs when this object, and
  // m_deps with it, no longer exists.
  SecureStorage &secure = m_deps.secure;
  PreferenceStore &store = m_deps.store;
  co_await secure.saveUserCache(raw);
  if (!self || !isCurrent(session)) {
    // Signed out while the cache was written: do not leave the former user behind.
    secure.remove(keys::cachedUser);
    co_return false;
  }
  // Written only after the second comparison, so a sign-out during the wait adds no copy here.
  // updateProfile passes false and leaves this copy as it was.
  if (alsoForNotices)
    store.setString(keys::cachedUserForNotifications, dumpJson(raw));
  co_return true;
}

// Follows the pattern of storeUser for the token pair: if the session changed during the write,
// both tokens are removed again and the caller gets false.
QCoro::Task<bool> AuthNotifier::storeTokens(QString access, QString refresh, quint64 session) {
  if (!isCurrent(session))
    co_return false;
  QPointer<AuthNotifier> self(this);
  SecureStorage &secure = m_deps.secure;
  co_await secure.saveTokens(access, refresh);
  if (!self || !isCurrent(session)) {
    secure.remove(keys::accessToken);
    secure.remove(keys::refreshToken);
    co_return false;
  }
  co_return true;
}

// Goes from local to remote: without tokens it ends signed out, then it shows the cached profile,
// then tries the start-up bundle, then the bare profile. Only when both requests fail does the
// last block decide. After each wait gone() is tested, and a stale check leaves the state to
// whoever ended the session.
QCoro::Task<> AuthNotifier::checkAuth() {
  QPointer<AuthNotifier> self(this);
  const quint64 session = m_session;
  ApiClient &api = m_deps.api;
  SecureStorage &secure = m_deps.secure;
  auto gone = [&] { return !self || !isCurrent(session); };

  const bool tokens = co_await secure.hasTokens();
  if (gone())
    co_return;
  if (!tokens) {
    setState(AuthState::signedOut());
    co_return;
  }

  const auto cached = co_await secure.getUserCache();
  if (gone())
    co_return;
  // The status set here also decides the offline result at the end: loading turns into signed out,
  // authenticated may stay. With a cached profile the computer counts as bound until the server
  // check says otherwise.
  if (!cached) {
    setState(state().copyWith({.status = AuthStatus::loading}));
  } else {
    try {
      // The app opens at once with the cached profile; the server check follows.
      setState(AuthState::with(AuthStatus::authenticated, User::fromJson(*cached), true));
    } catch (const std::exception &) {
      logCaught(authFailures(m_deps.debugLog), "reading the cached profile");
      setState(AuthState::signedOut());
      co_return;
    }
  }

  // The start-up bundle first, the bare profile if that fails.
  bool checked = false;
  // C++ forbids co_await inside a catch handler, so the fallback request cannot be made there; the
  // flag carries the outcome out of the try block.
  try {
    Json bundle = co_await api.getAppStartup();
    if (gone())
      co_return;
    const Json userJson = member(bundle, "user");
    // Decoded before it is stored, so an answer that cannot be read throws here and leaves the
    // cached profile untouched.
    User user = User::fromJson(userJson);
    if (!co_await storeUser(userJson, true, session))
      co_return;
    // Set before the status is resolved, so a screen that reacts to the new state already finds
    // the bundle.
    m_startupData = bundle;
    startFcmTokenSend();
    // Named, not built inside the co_await: GCC 12 destroys such temporaries twice
    // (tst_coroutine_lifetimes).
    std::optional<Json> devices = optionalMember(bundle, "devices");
    co_await _resolveUserStatus(std::move(user), std::move(devices), session);
    checked = true;
  } catch (const std::exception &) {
    if (self)
      logCaught(authFailures(m_deps.debugLog), "checking the session with the start-up bundle");
  }
  if (checked || gone())
    co_return;

  try {
    Json profile = co_await api.getProfile();
    if (gone())
      co_return;
    User user = User::fromJson(profile);
    if (!co_await storeUser(profile, true, session))
      co_return;
    startFcmTokenSend();
    co_await _resolveUserStatus(std::move(user), std::nullopt, session);
    checked = true;
  } catch (const std::exception &) {
    if (self)
      logCaught(authFailures(m_deps.debugLog), "checking the session with the profile");
  }
  if (checked || gone())
    co_return;

  // Unreachable backend: offline with the cached profile, else signed out. Tokens gone meanwhile
  // (the backend refused their refresh) end the session whatever is shown.
  const bool tokensLeft = co_await secure.hasTokens();
  if (gone())
    co_return;
  // With a cached profile, no network and tokens still stored, the user stays signed in. Without a
  // cached profile the status is loading, so storage is cleared.
  if (state().status != AuthStatus::authenticated || !tokensLeft) {
    secure.clearAll();
    setState(AuthState::signedOut());
  }
}

// Chooses needsSetup only when the subscription is active and the device list was read without
// this computer in it. A stored link, a failed request or an empty device id all count as bound,
// so a network fault does not send the user to setup.
QCoro::Task<> AuthNotifier::_resolveUserStatus(User user, std::optional<Json> startupDevices,
                                               quint64 session) {
  QPointer<AuthNotifier> self(this);
  ApiClient &api = m_deps.api;
  SecureStorage &secure = m_deps.secure;
  DeviceFingerprint &fingerprint = m_deps.fingerprint;
  const FileLog debugLog = m_deps.debugLog;
  auto log = [&](const QString &message) {
    debugLog.write(QStringLiteral("AUTH: ") + message);
    qCInfo(lcAuth).noquote() << QStringLiteral("AUTH: ") + message;
  };

  bool bound = true; // any failure below counts as bound
  try {
    const DeviceInfo device = co_await fingerprint.getDeviceInfo();
    if (device.deviceId.isEmpty())
      throw std::runtime_error("no device id");
    const QString cachedLink = co_await KeyCache(secure).link();
    const bool keyCached = !cachedLink.isEmpty();
    // A stored link is taken as proof of binding, so neither the given list nor the backend is
    // consulted.
    if (!keyCached) {
      std::optional<Json> list = std::move(startupDevices);
      if (!list && self) {
        try {
          list = co_await api.getDevices();
        } catch (const std::exception &) {
          logCaught(authFailures(debugLog), "listing the devices");
        }
      }
      // If the request failed there is still no list, and bound keeps its initial true.
      if (list) {
        QStringList ids;
        // A device without an id becomes an empty string here. It cannot match, because an empty
        // id of this computer was refused above.
        for (const Device &d : wire::decodeList(*list, Device::fromJson, "устройства"))
          ids << d.deviceId().value_or(QString());
        bound = ids.contains(device.deviceId);
        log(QStringLiteral("Devices on server: [%1], myDeviceId=%2, match=%3")
                .arg(ids.join(QStringLiteral(", ")), device.deviceId,
                     bound ? QStringLiteral("true") : QStringLiteral("false")));
      }
    }
    log(QStringLiteral("hasDevice=%1 (deviceId=%2)")
            .arg(bound ? QStringLiteral("true") : QStringLiteral("false"), device.deviceId));
  } catch (const std::exception &) {
    logCaught(authFailures(debugLog), "checking whether this computer is bound");
    // Set again because the exception may have come after the comparison had already made it
    // false.
    bound = true;
  }
  if (!self || !isCurrent(session))
    co_return;
  // Example: the server lists a and b and this computer is c, so bound is false. An active
  // subscription then gives needsSetup; an inactive one gives authenticated with hasDevice false.
  if (user.isSubscriptionActive(m_deps.clock) && !bound)
    setState(AuthState::with(AuthStatus::needsSetup, std::move(user), false));
  else
    setState(AuthState::with(AuthStatus::authenticated, std::move(user), bound));
}

QCoro::Task<> AuthNotifier::login(QString username, QString password) {
  QPointer<AuthNotifier> self(this);
  const quint64 session = m_session;
  ApiClient &api = m_deps.api;
  setState(state().copyWith({.status = AuthStatus::loading}));
  std::optional<QString> failure;
  try {
    const auto fcmToken = _getFcmToken();
    const Json answer = co_await api.login(username, password, fcmToken);
    if (!self || !isCurrent(session))
      co_return;
    AuthResponse response = AuthResponse::fromJson(answer);
    // Tokens and user are stored before the signed-in state is published. Either call returning
    // false means a sign-out came in between, and the sign-in ends silently.
    if (!co_await storeTokens(response.accessToken, response.refreshToken, session))
      co_return;
    if (!co_await storeUser(member(answer, "user"), true, session))
      co_return;
    m_startupData.reset(); // only the session check keeps a bundle
    startFcmTokenSend();
    // Named, not built inside the co_await: GCC 12 destroys such temporaries twice
    // (tst_coroutine_lifetimes).
    std::optional<Json> devices = optionalMember(answer, "devices");
    co_await _resolveUserStatus(std::move(response.user), std::move(devices), session);
  } catch (const ApiFailure &e) {
    failure = extractError(e);
  } catch (const std::exception &e) {
    failure = connectionErrorWith(QString::fromUtf8(e.what()));
  }
  if (failure && self && isCurrent(session))
    setState(AuthState::failed(*failure));
}

QCoro::Task<bool> AuthNotifier::registerAccount(QString username, QString name, QString email,
                                                QString password, QString referralCode) {
  QPointer<AuthNotifier> self(this);
  const quint64 session = m_session;
  ApiClient &api = m_deps.api;
  DeviceFingerprint &fingerprint = m_deps.fingerprint;
  setState(state().copyWith({.status = AuthStatus::loading}));
  std::optional<QString> failure;
  try {
    const auto fcmToken = _getFcmToken();
    const DeviceInfo device = co_await fingerprint.getDeviceInfo();
    // The shared client goes with the registry: nothing more to do once this is gone.
    if (!self || !isCurrent(session))
      co_return false;
    const Json answer = co_await api.registerUser(username, name, email, password, referralCode,
                                                  fcmToken, device.deviceId);
    if (!self || !isCurrent(session))
      co_return false;
    const Json plan = member(member(answer, "user"), "subscription_plan");
    // Starts from a fresh state, so it carries no user: the account exists, but nobody is signed
    // in yet.
    AuthState next;
    next.status = AuthStatus::registered;
    next.referralActivated = !referralCode.isEmpty();
    // The default is true, so it is overwritten in both directions: "trial" gives true, while
    // another plan, a null or a missing user gives false.
    next.trialActivated = plan.is_string() && plan.get<std::string>() == "trial";
    setState(next);
    co_return true;
  } catch (const ApiFailure &e) {
    failure = extractError(e);
  } catch (const std::exception &e) {
    failure = errorWith(QString::fromUtf8(e.what()));
  }
  if (self && isCurrent(session))
    setState(AuthState::failed(*failure));
  co_return false;
}

void AuthNotifier::_clearVpnPrefs() {
  for (const QString &key : keys::signOutKeys)
    if (!m_deps.store.remove(key))
      return; // the rest stay; sign-out goes on
}

// The session number rises before the first wait, so answers already on their way are stale from
// the moment of the call. Each step has its own limit of 3000 ms, so three hanging steps delay the
// signed-out state by about nine seconds.
QCoro::Task<> AuthNotifier::logout() {
  QPointer<AuthNotifier> self(this);
  ++m_session; // from here on, answers for the former user are dropped
  Clock &clock = m_deps.clock;
  SecureStorage &secure = m_deps.secure;

  if (m_onLogout) {
    // The hook can throw before it returns a task. The optional then stays empty, the wait is
    // skipped and the sign-out continues; a failure inside the running task is handled by
    // loggedStep.
    std::optional<QCoro::Task<>> hook;
    try {
      hook.emplace(m_onLogout());
    } catch (...) {
      if (self)
        logCaught(authFailures(m_deps.debugLog), "starting the sign-out hook");
    }
    if (hook)
      co_await endsWithin(
          clock, loggedStep(authFailures(m_deps.debugLog), "the sign-out hook", std::move(*hook)),
          logoutStepLimit);
  }
  QCoro::Task<> clearing = loggedStep(authFailures(m_deps.debugLog), "clearing the stored session",
                                      clearAllStep(secure));
  co_await endsWithin(clock, std::move(clearing), logoutStepLimit);
  if (!self)
    co_return;
  QCoro::Task<> removing = loggedStep(authFailures(m_deps.debugLog),
                                      "removing the connection settings", clearPrefsStep(self));
  co_await endsWithin(clock, std::move(removing), logoutStepLimit);
  if (!self)
    co_return;
  m_startupData.reset();
  setState(AuthState::signedOut());
}

QCoro::Task<> AuthNotifier::refreshProfile() {
  QPointer<AuthNotifier> self(this);
  const quint64 session = m_session;
  ApiClient &api = m_deps.api;
  try {
    Json profile = co_await api.getProfile();
    if (!self || !isCurrent(session))
      co_return;
    User user = User::fromJson(profile);
    if (!co_await storeUser(profile, true, session) || !self)
      co_return;
    // Only the user is replaced; status and hasDevice stay, so a refresh does not move the app to
    // another screen by itself.
    setState(state().copyWith({.user = std::move(user)}));
  } catch (const std::exception &) {
    if (self)
      logCaught(authFailures(m_deps.debugLog), "refreshing the profile");
  }
}

QCoro::Task<std::optional<QString>> AuthNotifier::changePassword(QString currentPassword,
                                                                 QString newPassword) {
  QPointer<AuthNotifier> self(this);
  const quint64 session = m_session;
  ApiClient &api = m_deps.api;
  std::optional<QString> failure;
  try {
    const Json answer = co_await api.changePassword(currentPassword, newPassword);
    if (!self)
      co_return std::nullopt;
    // The answer is read like a sign-in answer: it brings a new token pair, which replaces the
    // stored one.
    const AuthResponse response = AuthResponse::fromJson(answer);
    co_await storeTokens(response.accessToken, response.refreshToken, session);
  } catch (const ApiFailure &e) {
    failure = extractError(e);
  } catch (const std::exception &e) {
    failure = errorWith(QString::fromUtf8(e.what()));
  }
  co_return failure;
}

// A failure is returned, not published: AuthState::failed holds no user, so setting it would take
// a signed-in user out of the session view.
QCoro::Task<std::optional<QString>> AuthNotifier::updateProfile(QString name) {
  QPointer<AuthNotifier> self(this);
  const quint64 session = m_session;
  ApiClient &api = m_deps.api;
  std::optional<QString> failure;
  try {
    Json profile = co_await api.updateProfile(name);
    if (!self)
      co_return std::nullopt;
    User user = User::fromJson(profile);
    if (co_await storeUser(profile, false, session) && self)
      setState(state().copyWith({.user = std::move(user)}));
  } catch (const ApiFailure &e) {
    failure = extractError(e);
  } catch (const std::exception &e) {
    failure = errorWith(QString::fromUtf8(e.what()));
  }
  co_return failure;
}

void AuthNotifier::deviceBound() {
  setState(AuthState::with(AuthStatus::authenticated, state().user, true));
}

// Keeps hasDevice false so that screens can still tell the computer is unbound. The choice is not
// stored, so the next session check can arrive at needsSetup again.
void AuthNotifier::skipBinding() {
  setState(AuthState::with(AuthStatus::authenticated, state().user, false));
}

// With an active subscription the user returns to setup; without one the user stays authenticated
// but unbound. With no user there is nothing to change.
void AuthNotifier::deviceUnbound() {
  const auto &user = state().user;
  if (!user)
    return;
  const AuthStatus next =
      user->isSubscriptionActive(m_deps.clock) ? AuthStatus::needsSetup : AuthStatus::authenticated;
  setState(AuthState::with(next, user, false));
}

std::optional<Json> AuthNotifier::consumeStartupData() {
  std::optional<Json> data = std::move(m_startupData);
  // Moving from an optional leaves it engaged with a moved-from value; this reset is what makes a
  // second call return nothing.
  m_startupData.reset();
  return data;
}

// Signs out without the hook and without clearing the connection preferences. It has no wait, and
// QCoro starts tasks at the call, so the state has changed by the time it returns.
QCoro::Task<> AuthNotifier::forceUnauthenticated() {
  ++m_session;
  m_deps.secure.clearAll();
  m_startupData.reset();
  setState(AuthState::signedOut());
  co_return;
}

// The discarded task runs on by itself. login takes its arguments by value because these
// references may be gone when it resumes.
void AuthNotifier::signIn(const QString &username, const QString &password) {
  login(username, password);
}

void AuthNotifier::signUp(const QString &username, const QString &name, const QString &email,
                          const QString &password, const QString &referralCode) {
  registerAccount(username, name, email, password, referralCode);
}

void AuthNotifier::signOut() {
  logout();
}

void AuthNotifier::signInAfterRegistration() {
  // The success screen clears storage first; forceUnauthenticated clears it again.
  m_deps.secure.clearAll();
  forceUnauthenticated();
}

} // namespace lirano
