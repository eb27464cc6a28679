/*
 * Turns a failed API call into one Russian message for the user. extractError picks by HTTP
 * status: 422 goes through validationMessage, which builds one line per object in the detail
 * array, while 400 and 409 may show the server's own detail. Other statuses, and failures with no
 * status, get fixed texts.
 */
#include "features/auth/auth_errors.h"

#include "core/api/api_types.h"

#include <QStringList>

namespace lirano {

namespace {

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

// A JSON value as text: strings as they are, anything else in its JSON form.
QString asText(const Json &value) {
  if (value.is_string())
    return fromStd(value.get<std::string>());
  return dumpJson(value);
}

// A missing detail and a JSON null both give nullopt; an empty string comes through as empty, so
// callers check for that too.
std::optional<QString> detailText(const ApiFailure &failure) {
  const auto detail = failure.detail();
  if (!detail || detail->is_null())
    return std::nullopt;
  return asText(*detail);
}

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
      // The last element of loc names the field: ["body", "email"] gives "email", shown as "Email:
      // " plus the message.
      if (const auto loc = item.find("loc"); loc != item.end() && loc->is_array() && !loc->empty())
        field = asText(loc->back());
      QString msg;
      if (const auto m = item.find("msg"); m != item.end() && !m->is_null())
        msg = asText(*m);
      const QString shown = fieldDisplayName(field);
      lines << (shown.isEmpty() ? msg : shown + QStringLiteral(": ") + msg);
    }
    // An array without objects falls through to the general text, as it is not a string either.
    if (any)
      return lines.join(QLatin1Char('\n'));
  }
  if (detail && detail->is_string() && !detail->get<std::string>().empty())
    return fromStd(detail->get<std::string>());
  return QStringLiteral("Проверьте правильность введённых данных");
}

} // namespace

QString fieldDisplayName(const QString &field) {
  for (const auto &f : kFieldNames)
    if (field == QLatin1String(f.server))
      return QString::fromUtf8(f.shown);
  // Unknown names come back unchanged, and so does an empty one, which validationMessage relies on
  // to leave out the prefix.
  return field;
}

QString extractError(const ApiFailure &failure) {
  const auto status = failure.status();
  // 0 stands for no status and lands in default.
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
    const QString taken = QStringLiteral("Пользователь с таким логином уже существует");
    const auto detail = detailText(failure);
    if (!detail || detail->isEmpty())
      return taken;
    // The username test comes before the email one, so a detail that mentions both reports the
    // login as taken.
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

} // namespace lirano
