/*
 * Builds the session states, each from a fresh AuthState so that no field of an earlier one leaks
 * in.
 */
#include "features/auth/auth_state.h"

namespace lirano {

AuthState AuthState::start() {
  return AuthState{};
}

AuthState AuthState::signedOut() {
  AuthState s;
  s.status = AuthStatus::unauthenticated;
  return s;
}

AuthState AuthState::failed(QString message) {
  AuthState s;
  s.status = AuthStatus::error;
  s.error = std::move(message);
  return s;
}

AuthState AuthState::with(AuthStatus status, std::optional<User> user, bool hasDevice) {
  AuthState s;
  s.status = status;
  s.user = std::move(user);
  s.hasDevice = hasDevice;
  return s;
}

AuthState AuthState::copyWith(Changes changes) const {
  AuthState s;
  s.status = changes.status.value_or(status);
  // A missing user means "keep", so copyWith cannot remove one; use signedOut or failed for that.
  // After a failed sign-in, copying with loading gives no user and no error.
  s.user = changes.user ? std::move(changes.user) : std::optional<User>(user);
  s.error = std::nullopt;
  s.hasDevice = hasDevice;
  s.referralActivated = false;
  s.trialActivated = true;
  return s;
}

} // namespace lirano
