#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace lirano {

// The registration form as typed.
struct RegistrationInput {
  QString login;
  QString name;
  QString email;
  QString password;
  QString repeatedPassword;
  QString referralCode;
};

// What the registration sends once every check has passed.
struct RegistrationRequest {
  QString username;
  QString name; // the login when no display name was given
  QString email;
  QString password;
  std::optional<QString> referralCode; // absent when empty
};

// Runs the checks in their fixed order; the first that fails gives its message. Login, name,
// e-mail and referral code are trimmed; passwords are taken as typed.
std::variant<QString, RegistrationRequest> checkRegistration(const RegistrationInput &input);

} // namespace lirano
