/*
 * Passes the screens' session calls on to the auth notifier and reads each answer from its current
 * state, so nothing is cached here that could fall out of step.
 */
#include "auth_session.h"

#include "features/auth/auth_notifier.h"

namespace lirano {

AuthSession::AuthSession(AuthNotifier &auth, QObject *parent)
    : SessionSource(parent), m_auth(auth) {
  // Signal chained to signal: listeners get no details of what changed and read the getters again.
  connect(&m_auth, &NotifierBase::changed, this, &SessionSource::changed);
}

AuthStatus AuthSession::status() const {
  return m_auth.state().status;
}
std::optional<QString> AuthSession::error() const {
  return m_auth.state().error;
}
std::optional<User> AuthSession::user() const {
  return m_auth.state().user;
}
bool AuthSession::hasDevice() const {
  return m_auth.state().hasDevice;
}
bool AuthSession::referralActivated() const {
  return m_auth.state().referralActivated;
}
bool AuthSession::trialActivated() const {
  return m_auth.state().trialActivated;
}

void AuthSession::login(const LoginRequest &request) {
  m_auth.signIn(request.username, request.password);
}

// A referral code that was not given reaches signUp as an empty string, so "none" and "left blank"
// look the same from there on.
void AuthSession::registerAccount(const RegistrationRequest &request) {
  m_auth.signUp(request.username, request.name, request.email, request.password,
                request.referralCode.value_or(QString()));
}

void AuthSession::signInAfterRegistration() {
  m_auth.signInAfterRegistration();
}
void AuthSession::skipBinding() {
  m_auth.skipBinding();
}
void AuthSession::deviceBound() {
  m_auth.deviceBound();
}
void AuthSession::logout() {
  m_auth.signOut();
}

} // namespace lirano
