#pragma once

#include "core/async/clock.h"
#include "core/logging/file_log.h"
#include "core/util/json.h"
#include "features/auth/auth_state.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

namespace lirano {

class ApiClient;
class DeviceFingerprint;
class PreferenceStore;
class SecureStorage;

struct AuthDeps {
  ApiClient &api; // the registry's shared client
  SecureStorage &secure;
  PreferenceStore &store;
  DeviceFingerprint &fingerprint;
  Clock &clock;
  FileLog debugLog; // vpn_debug.log
};

// Knows whether a user is signed in and what the app shows next; signs in, registers, signs out,
// refreshes the profile, changes the password and name, and keeps the backend's start-up bundle
// until the main screen takes it.
//
// Answers that arrive after a sign-out (a profile, a start-up bundle, new tokens) are dropped:
// the signed-out state stays and nothing of the former user is stored again.
class AuthNotifier : public StateNotifier<AuthState> {
  Q_OBJECT
public:
  explicit AuthNotifier(AuthDeps deps, QObject *parent = nullptr);
  ~AuthNotifier() override;

  static constexpr Millis logoutStepLimit{3000};
  // Shown on the sign-in screen after the backend refused the session.
  static inline const QString sessionExpiredText = QStringLiteral("Сессия истекла. Войдите снова.");

  // Run by the registry right after creation.
  QCoro::Task<> checkAuth();
  QCoro::Task<> login(QString username, QString password);
  // True on success; the user signs in afterwards (the answer's tokens are not kept).
  QCoro::Task<bool> registerAccount(QString username, QString name, QString email, QString password,
                                    QString referralCode = {});
  QCoro::Task<> logout();
  // Failures leave everything as it was.
  QCoro::Task<> refreshProfile();
  // Absent on success, else the message to show.
  QCoro::Task<std::optional<QString>> changePassword(QString currentPassword, QString newPassword);
  QCoro::Task<std::optional<QString>> updateProfile(QString name);
  Q_INVOKABLE void deviceBound();
  Q_INVOKABLE void deviceUnbound();
  Q_INVOKABLE void skipBinding();
  // The start-up bundle of the session check, once; absent afterwards and after a sign-in.
  std::optional<Json> consumeStartupData();
  QCoro::Task<> forceUnauthenticated();

  // Run before sign-out (the main screen clears the VPN key with it); limited to 3 seconds.
  using LogoutHook = std::function<QCoro::Task<>()>;
  void setOnLogout(LogoutHook hook) { m_onLogout = std::move(hook); }

  // Intents for the screens: the operations above, started without waiting.
  Q_INVOKABLE void signIn(const QString &username, const QString &password);
  Q_INVOKABLE void signUp(const QString &username, const QString &name, const QString &email,
                          const QString &password, const QString &referralCode);
  Q_INVOKABLE void signOut();
  // The registration-success screen's sign-in button.
  Q_INVOKABLE void signInAfterRegistration();

private:
  QCoro::Task<> _resolveUserStatus(User user, std::optional<Json> startupDevices, quint64 session);
  QCoro::Task<> _sendFcmToken();
  std::optional<QString> _getFcmToken() const;
  void _clearVpnPrefs();
  // The sign-out step that clears the VPN preferences, unless this controller went away.
  static QCoro::Task<> clearPrefsStep(QPointer<AuthNotifier> notifier);
  void _log(const QString &message) const;
  bool isCurrent(quint64 session) const { return session == m_session; }
  QCoro::Task<bool> storeUser(Json raw, bool alsoForNotices, quint64 session);
  QCoro::Task<bool> storeTokens(QString access, QString refresh, quint64 session);
  void startFcmTokenSend();
  // The backend refused the session: signed out as by the user, then the sign-in screen.
  void onTokensRejected();
  QCoro::Task<> endRejectedSession();

  AuthDeps m_deps;
  std::optional<Json> m_startupData;
  LogoutHook m_onLogout;
  // Bumped by every sign-out: work started before it must not touch the session any more.
  quint64 m_session = 0;
};

} // namespace lirano
