#pragma once

// Every failure the user reads, turned into its text in one place: the request layer's kinds,
// the HTTP status and the server's "detail" decide, per situation.

#include <QString>

#include <exception>

namespace lirano {

class ApiFailure;

// ---- any failure ----

// The short text form placed into "Ошибка привязки: {failure}" and the like: the server's own
// "detail" when it sent one, else a short Russian description of what went wrong.
QString failureText(const std::exception &failure);
QString failureText(std::exception_ptr failure);
// The failure's own message: the request layer's, else what() (logs, the cascade's error).
QString failureMessage(const std::exception &failure);

// "Ошибка: {text}"
QString errorWith(const QString &text);
// "Ошибка подключения: {text}"
QString connectionErrorWith(const QString &text);

// ---- sign-in and account forms ----

// The one mapping from a backend failure to the message the user sees.
QString extractError(const ApiFailure &failure);
// Server field name -> the name shown in a validation message; other names unchanged.
QString fieldDisplayName(const QString &field);

// ---- binding this computer ----

// A binding refusal counts as the device limit when its detail holds one of these words
// (case-sensitive, as the backend writes them).
bool isDeviceLimitDetail(const QString &detail);

// Why a binding attempt failed, as far as the set-up screen cares.
struct BindFailure {
  enum class Kind { timeout, http, other };
  Kind kind = Kind::other;
  int status = 0; // HTTP status for Kind::http
  QString detail; // the error answer's "detail" text, when any

  static BindFailure of(const ApiFailure &failure);
  static BindFailure of(std::exception_ptr failure); // other than ApiFailure: Kind::other
};

// What the set-up screen does with a failed binding call.
enum class BindFailureHandling {
  limitReached, // reload the devices and show the limit message
  treatAsBound, // a 400 without a limit word: go on as bound
  showError,    // bindFailureMessage()
};
BindFailureHandling classifyBindFailure(const BindFailure &failure);
QString bindFailureMessage(const BindFailure &failure);

inline const QString kDeviceLimitMessage =
    QStringLiteral("Достигнут лимит устройств. Отвяжите одно из привязанных устройств.");

// "Ошибка привязки: {failureText}" and "Ошибка отвязки: {failureText}".
QString bindingFailedText(const std::exception &failure);
QString bindingFailedText(std::exception_ptr failure);
QString unbindingFailedText(const std::exception &failure);

// ---- subscription ----

// The snack bar after a failed emergency activation: an HTTP answer's "detail" text, else
// "Ошибка активации"; any other failure (no answer within 20 seconds included) "Не удалось
// активировать. Повторите позже."
QString emergencyFailureMessage(const std::exception &failure);
// A refused promo code: an HTTP answer's "detail" text, else "Ошибка активации"; any other
// failure "Ошибка: {failureText}".
QString promoFailureText(const std::exception &failure);

} // namespace lirano
