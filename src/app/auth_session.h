/*
 * Puts the auth notifier behind the SessionSource interface, which is how main.cpp hands it to
 * UiContext.
 */
#pragma once

#include "ui/session/logic/session_source.h"

namespace lirano {

class AuthNotifier;

// The session controller as the screens see it.
class AuthSession : public SessionSource {
public:
  explicit AuthSession(AuthNotifier &auth, QObject *parent = nullptr);

  AuthStatus status() const override;
  std::optional<QString> error() const override;
  std::optional<User> user() const override;
  bool hasDevice() const override;
  bool referralActivated() const override;
  bool trialActivated() const override;

  void login(const LoginRequest &request) override;
  void registerAccount(const RegistrationRequest &request) override;
  void signInAfterRegistration() override;
  void skipBinding() override;
  void deviceBound() override;
  void logout() override;

private:
  // Not owned, and must outlive this object: in main.cpp the AppContext is declared before the
  // session, so it is destroyed after it.
  AuthNotifier &m_auth;
};

} // namespace lirano
