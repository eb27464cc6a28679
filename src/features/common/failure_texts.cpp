/*
 * Turns caught failures into the Russian texts the user reads, and decides what a refused binding
 * means. Callers pass the exception itself, or an exception_ptr that is rethrown to recover its
 * type. In general the server's "detail" is preferred, then the HTTP status or kind of failure,
 * then a fixed phrase. Binding failures are first reduced to a BindFailure, which is then
 * classified and worded without the exception.
 */
#include "features/common/failure_texts.h"

#include "core/api/api_types.h"
#include "core/models/json_decode.h"

#include <QStringList>

namespace lirano {

namespace {

// A JSON value as text: strings as they are, anything else in its JSON form.
QString asText(const Json &value) {
  if (value.is_string())
    return fromStd(value.get<std::string>());
  return dumpJson(value);
}

// The "detail" member when it is a text.
std::optional<QString> detailString(const ApiFailure &failure) {
  // A detail of another type, such as a list of validation errors, gives nullopt, so callers use
  // their own fallback.
  if (const auto detail = failure.detail(); detail && detail->is_string())
    return fromStd(detail->get<std::string>());
  return std::nullopt;
}

// An answered request's non-empty "detail" text, else `fallback`; nullopt without an answer.
std::optional<QString> answeredText(const std::exception &failure, const QString &fallback) {
  const auto *api = dynamic_cast<const ApiFailure *>(&failure);
  // The nullopt tells the caller that no server answered, which it words differently from an
  // answer without a detail.
  if (!api || !api->response())
    return std::nullopt;
  const QString detail = detailString(*api).value_or(QString());
  return detail.isEmpty() ? fallback : detail;
}

// Rethrowing is how the type behind an exception_ptr is reached. The callback runs inside the
// handler, while the exception is surely alive. A null pointer, or something not derived from
// std::exception, ends in the unknown-error text.
template <typename F> QString withRethrown(std::exception_ptr failure, F &&text) {
  try {
    if (failure)
      std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    return text(e);
  } catch (...) {
  }
  return text(std::runtime_error("неизвестная ошибка"));
}

struct FieldName {
  const char *server;
  const char *shown;
};

constexpr FieldName kFieldNames[] = {
    {"username", "Логин"},
    {"password", "Пароль"},
    {"email", "Email"},
    {"name", "Имя"},
    {"referral_code", "Реферальный код"},
};

// Unlike detailString, this keeps a detail that is not text, in its JSON form; just an absent or
// null one gives nullopt.
std::optional<QString> detailText(const ApiFailure &failure) {
  const auto detail = failure.detail();
  if (!detail || detail->is_null())
    return std::nullopt;
  return asText(*detail);
}

// Gives one line per error object in the detail. An item with loc ["body", "email"] and msg
// "invalid" becomes "Email: invalid"; without a loc the message stands alone.
QString validationMessage(const ApiFailure &failure) {
  const auto detail = failure.detail();
  if (detail && detail->is_array()) {
    QStringList lines;
    bool any = false;
    for (const Json &item : *detail) {
      if (!item.is_object())
        continue;
      any = true;
      QString field;
      // The last element of the path names the innermost field; asText also copes with a number
      // there.
      if (const auto loc = item.find("loc"); loc != item.end() && loc->is_array() && !loc->empty())
        field = asText(loc->back());
      QString msg;
      if (const auto m = item.find("msg"); m != item.end() && !m->is_null())
        msg = asText(*m);
      const QString shown = fieldDisplayName(field);
      lines << (shown.isEmpty() ? msg : shown + QStringLiteral(": ") + msg);
    }
    // An array without a single object falls through to the general text instead of giving an
    // empty message.
    if (any)
      return lines.join(QLatin1Char('\n'));
  }
  if (detail && detail->is_string() && !detail->get<std::string>().empty())
    return fromStd(detail->get<std::string>());
  return QStringLiteral("Проверьте правильность введённых данных");
}

} // namespace

// ---- any failure ----

QString failureText(const std::exception &failure) {
  if (const auto *api = dynamic_cast<const ApiFailure *>(&failure)) {
    // A detail of blanks is trimmed to nothing and falls through to the status.
    if (QString text = detailString(*api).value_or(QString()).trimmed(); !text.isEmpty())
      return text;
    // The status goes before the kind: a 502 without a detail gives "ошибка сервера (HTTP 502)",
    // and the kinds below serve failures without a status.
    if (const auto status = api->status())
      return QStringLiteral("ошибка сервера (HTTP %1)").arg(*status);
    switch (api->kind()) {
    case FailureKind::connectionTimeout:
    case FailureKind::sendTimeout:
    case FailureKind::receiveTimeout:
      return QStringLiteral("сервер не отвечает");
    case FailureKind::connectionError:
      return QStringLiteral("нет подключения к серверу");
    case FailureKind::cancelled:
      return QStringLiteral("запрос отменён");
    default:
      return QStringLiteral("ошибка соединения с сервером");
    }
  }
  // Tested before what(), so the decoder's own wording is not shown here; failureMessage still
  // returns it for logs.
  if (dynamic_cast<const DecodeError *>(&failure))
    return QStringLiteral("некорректный ответ сервера");
  const QString what = QString::fromUtf8(failure.what()).trimmed();
  return what.isEmpty() ? QStringLiteral("неизвестная ошибка") : what;
}

QString failureText(std::exception_ptr failure) {
  // The lambda passes a std::exception reference, which selects the other overload, so this does
  // not call itself.
  return withRethrown(failure, [](const std::exception &e) { return failureText(e); });
}

QString failureMessage(const std::exception &failure) {
  if (const auto *api = dynamic_cast<const ApiFailure *>(&failure))
    return api->message();
  return QString::fromUtf8(failure.what());
}

QString errorWith(const QString &text) {
  return QStringLiteral("Ошибка: %1").arg(text);
}

QString connectionErrorWith(const QString &text) {
  return QStringLiteral("Ошибка подключения: %1").arg(text);
}

// ---- sign-in and account forms ----

QString fieldDisplayName(const QString &field) {
  for (const auto &f : kFieldNames)
    if (field == QLatin1String(f.server))
      return QString::fromUtf8(f.shown);
  return field;
}

QString extractError(const ApiFailure &failure) {
  const auto status = failure.status();
  // A missing status becomes 0, matches no case and is worded by connectivity at the end.
  switch (status.value_or(0)) {
  case 422:
    return validationMessage(failure);
  case 400: {
    const auto detail = detailText(failure);
    return detail && !detail->isEmpty() ? *detail : QStringLiteral("Неверные данные");
  }
  case 401:
    return QStringLiteral("Неверный логин или пароль");
  case 409: {
    QString taken = QStringLiteral("Пользователь с таким логином уже существует");
    const auto detail = detailText(failure);
    if (!detail || detail->isEmpty())
      return taken;
    // Lowercased so that "Email already registered" matches "email". The login words are tested
    // first, so a detail naming both login and email reports the login.
    const QString lower = detail->toLower();
    if (lower.contains(QLatin1String("username")) || lower.contains(QStringLiteral("именем")))
      return taken;
    if (lower.contains(QLatin1String("email")))
      return QStringLiteral("Этот email уже зарегистрирован");
    return *detail;
  }
  default:
    break;
  }
  return failure.isConnectivityProblem() ? QStringLiteral("Нет подключения к серверу")
                                         : QStringLiteral("Ошибка подключения к сервису");
}

// ---- binding this computer ----

bool isDeviceLimitDetail(const QString &detail) {
  // One word anywhere in the text is enough. An empty detail matches none, so a 400 without a
  // detail is classified as already bound.
  return detail.contains(QStringLiteral("максимум")) ||
         detail.contains(QStringLiteral("max_devices")) || detail.contains(QStringLiteral("лимит"));
}

BindFailure BindFailure::of(const ApiFailure &failure) {
  BindFailure f;
  // Tested ahead of the status, so a timeout never becomes Kind::http.
  if (failure.kind() == FailureKind::connectionTimeout ||
      failure.kind() == FailureKind::receiveTimeout) {
    f.kind = Kind::timeout;
  } else if (failure.status()) {
    f.kind = Kind::http;
    f.status = *failure.status();
    f.detail = detailString(failure).value_or(QString());
  }
  return f;
}

BindFailure BindFailure::of(std::exception_ptr failure) {
  try {
    if (failure)
      std::rethrow_exception(failure);
  } catch (const ApiFailure &e) {
    return of(e);
  } catch (...) {
  }
  // A null pointer or another exception type ends here as Kind::other with status 0, which is
  // classified as showError.
  return BindFailure{};
}

BindFailureHandling classifyBindFailure(const BindFailure &failure) {
  // The limit words count just with status 400: "лимит" with 400 is limitReached, while the same
  // text with 409 is showError.
  if (failure.kind == BindFailure::Kind::http && failure.status == 400)
    return isDeviceLimitDetail(failure.detail) ? BindFailureHandling::limitReached
                                               : BindFailureHandling::treatAsBound;
  return BindFailureHandling::showError;
}

QString bindFailureMessage(const BindFailure &failure) {
  if (failure.kind == BindFailure::Kind::timeout)
    return QStringLiteral("Сервер не отвечает. Попробуйте ещё раз.");
  if (failure.kind == BindFailure::Kind::http && failure.status == 403)
    return QStringLiteral("Подписка истекла. Продлите подписку.");
  // Cannot overlap with the 403 above, since limitReached needs status 400.
  if (classifyBindFailure(failure) == BindFailureHandling::limitReached)
    return kDeviceLimitMessage;
  return QStringLiteral("Ошибка привязки. Попробуйте позже.");
}

QString bindingFailedText(const std::exception &failure) {
  return QStringLiteral("Ошибка привязки: %1").arg(failureText(failure));
}

QString bindingFailedText(std::exception_ptr failure) {
  return QStringLiteral("Ошибка привязки: %1").arg(failureText(failure));
}

QString unbindingFailedText(const std::exception &failure) {
  return QStringLiteral("Ошибка отвязки: %1").arg(failureText(failure));
}

// ---- subscription ----

QString emergencyFailureMessage(const std::exception &failure) {
  return answeredText(failure, QStringLiteral("Ошибка активации"))
      .value_or(QStringLiteral("Не удалось активировать. Повторите позже."));
}

QString promoFailureText(const std::exception &failure) {
  // Without an answer the cause is spelled out: a receive timeout gives "Ошибка: сервер не
  // отвечает".
  return answeredText(failure, QStringLiteral("Ошибка активации"))
      .value_or(errorWith(failureText(failure)));
}

} // namespace lirano
