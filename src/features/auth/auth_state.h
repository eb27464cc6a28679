#pragma once

#include "core/models/user.h"
#include "features/auth/auth_status.h"

#include <QString>

#include <optional>

namespace lirano {

// Arguments of AuthState::copyWith (designated initializers: {.status = ...}).
struct AuthStateChanges {
  std::optional<AuthStatus> status = std::nullopt;
  std::optional<User> user = std::nullopt;
};

// The session record. Replaced whole on every change.
struct AuthState {
  AuthStatus status = AuthStatus::initial;
  std::optional<User> user;
  std::optional<QString> error; // shown on the sign-in and registration screens
  bool hasDevice = false;       // this computer is bound (also true when that is unknown)
  bool referralActivated = false;
  bool trialActivated = true;

  // {initial, no user, no error, false, false, true}
  static AuthState start();
  // The start state with `unauthenticated`.
  static AuthState signedOut();
  // {error, no user, the message, false, false, true}
  static AuthState failed(QString message);
  // {status, user, no error, hasDevice, false, true}
  static AuthState with(AuthStatus status, std::optional<User> user, bool hasDevice);

  using Changes = AuthStateChanges;
  // Only status and user (each kept when not given). Every copy drops `error`, keeps
  // `hasDevice`, and resets the registration flags (referral false, trial true).
  AuthState copyWith(Changes changes = {}) const;
};

} // namespace lirano
