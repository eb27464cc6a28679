/*
 * Turns the two typed fields into a sign-in request; a login of only blanks yields none.
 */
#include "features/auth/login_input.h"

namespace lirano {

std::optional<LoginRequest> makeLoginRequest(const QString &login, const QString &password) {
  LoginRequest request{login.trimmed(), password};
  if (request.username.isEmpty() || request.password.isEmpty())
    return std::nullopt;
  return request;
}

} // namespace lirano
