#pragma once

#include "core/models/user.h"
#include "features/auth/auth_status.h"
#include "features/auth/login_input.h"
#include "features/auth/registration_checks.h"

#include <QObject>

#include <optional>

namespace lirano {

// What the screens need of the session controller: its record and its intents. The program
// adapts the session controller to it; UI tests drive the screens through a scripted one.
class SessionSource : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  virtual AuthStatus status() const = 0;
  virtual std::optional<QString> error() const = 0;
  virtual std::optional<User> user() const = 0;
  virtual bool hasDevice() const = 0;
  virtual bool referralActivated() const = 0;
  virtual bool trialActivated() const = 0;

  virtual void login(const LoginRequest &request) = 0;
  virtual void registerAccount(const RegistrationRequest &request) = 0;
  // The success screen's sign-in button: storage cleared, then signed out (to the login screen).
  virtual void signInAfterRegistration() = 0;
  virtual void skipBinding() = 0;
  virtual void deviceBound() = 0;
  virtual void logout() = 0;

signals:
  // The session record was replaced.
  void changed();
};

} // namespace lirano
