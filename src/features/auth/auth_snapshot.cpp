/*
 * Flattens an AuthState into plain values for QML. Optional fields become an empty or invalid
 * value.
 */
#include "features/auth/auth_snapshot.h"

namespace lirano {

AuthSnapshot AuthSnapshot::of(const AuthState &state) {
  AuthSnapshot s;
  s.status = state.status;
  s.error = state.error.value_or(QString());
  // Kept apart from the text, so an empty message still differs from no error.
  s.hasError = state.error.has_value();
  s.hasDevice = state.hasDevice;
  s.referralActivated = state.referralActivated;
  s.trialActivated = state.trialActivated;
  // Without a user the defaults stay, such as userId 0 and maxDevices 3.
  if (const auto &u = state.user) {
    s.hasUser = true;
    s.userId = u->id;
    s.username = u->username;
    s.name = u->name;
    s.email = u->email;
    s.isSuperuser = u->isSuperuser;
    s.subscriptionPlan = u->subscriptionPlan.value_or(QString());
    s.tarifName = u->tarifName.value_or(QString());
    s.subscriptionExpiresAt = u->subscriptionExpiresAt.value_or(QDateTime());
    s.maxDevices = u->maxDevices;
  }
  return s;
}

} // namespace lirano
