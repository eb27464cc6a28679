#pragma once

#include "core/models/device.h"
#include "core/models/user.h"

#include <QList>

#include <optional>

namespace lirano {

// Answer of sign-in and of the password change. Tokens are secrets: never log them.
struct AuthResponse {
  QString accessToken;
  QString refreshToken;
  User user;
  std::optional<QList<Device>> devices; // sign-in answers may carry the account's devices

  static AuthResponse fromJson(const Json &json);
};

} // namespace lirano
