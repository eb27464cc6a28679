#pragma once

#include <QString>

#include <optional>

namespace lirano {

// What the sign-in button sends.
struct LoginRequest {
  QString username;
  QString password;
};

// Shown when the login or the password is empty.
inline const QString kFillAllFieldsMessage = QStringLiteral("Заполните все поля");

// The login is trimmed, the password taken exactly as typed (blanks are valid password
// characters). Absent when either is empty.
std::optional<LoginRequest> makeLoginRequest(const QString &login, const QString &password);

} // namespace lirano
