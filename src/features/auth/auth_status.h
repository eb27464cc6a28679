#pragma once

#include <QObject>

namespace lirano {

// What the app must show next; the router follows this alone.
class AuthStatusNs {
  Q_GADGET
public:
  enum class AuthStatus {
    initial,         // deciding (splash)
    loading,         // a sign-in, registration or server check is running
    authenticated,   // signed in, this computer bound (or binding skipped)
    unauthenticated, // signed out
    registered,      // an account was just made: the success screen
    needsSetup,      // signed in with an active subscription but this computer is not bound
    error,           // the last sign-in or registration failed
  };
  Q_ENUM(AuthStatus)
};
using AuthStatus = AuthStatusNs::AuthStatus;

} // namespace lirano
