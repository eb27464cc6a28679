/*
 * Checks the registration form and returns either the first failing message or the request to
 * send. The alternative held by the variant tells the caller which it is.
 */
#include "features/auth/registration_checks.h"

#include <QRegularExpression>

namespace lirano {

namespace {

// Length in characters as a person counts them, not in UTF-16 units.
qsizetype charCount(const QString &text) {
  // A character outside the basic plane takes two UTF-16 units but counts once: six letters and
  // one emoji are 7 here, while size() gives 8, so such a password is too short.
  return text.toUcs4().size();
}

} // namespace

std::variant<QString, RegistrationRequest> checkRegistration(const RegistrationInput &input) {
  static const QRegularExpression loginPattern(QStringLiteral("^[a-zA-Z0-9_.\\-]+$"));

  const QString login = input.login.trimmed();
  const QString name = input.name.trimmed();
  const QString email = input.email.trimmed();
  const QString referral = input.referralCode.trimmed();

  if (login.isEmpty())
    return QStringLiteral("Введите логин");
  // Length comes before the alphabet, so a two-letter Cyrillic login gets the length message.
  if (charCount(login) < 3)
    return QStringLiteral("Логин должен быть минимум 3 символа");
  if (!loginPattern.match(login).hasMatch())
    return QStringLiteral("Логин: только латиница, цифры, _ . -");
  if (email.isEmpty())
    return QStringLiteral("Введите email");
  if (!email.contains(QLatin1Char('@')) || !email.contains(QLatin1Char('.')))
    return QStringLiteral("Введите корректный email");
  if (input.password.isEmpty())
    return QStringLiteral("Введите пароль");
  if (charCount(input.password) < 8)
    return QStringLiteral("Пароль минимум 8 символов");
  if (input.repeatedPassword != input.password)
    return QStringLiteral("Пароли не совпадают");

  RegistrationRequest request;
  request.username = login;
  // The trimmed name is tested, so one of only blanks also falls back to the login.
  request.name = name.isEmpty() ? login : name;
  request.email = email;
  request.password = input.password;
  if (!referral.isEmpty())
    request.referralCode = referral;
  return request;
}

} // namespace lirano
