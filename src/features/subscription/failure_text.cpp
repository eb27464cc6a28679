/*
 * Goes from the most specific source of text to the least: the server's detail, the HTTP status,
 * the kind of failure, a decoding error, and at last the exception's own what().
 */
#include "features/subscription/failure_text.h"

#include "core/api/api_types.h"
#include "core/models/json_decode.h"

namespace lirano {

QString failureText(const std::exception &failure) {
  if (const auto *api = dynamic_cast<const ApiFailure *>(&failure)) {
    // A detail that is blank or not a string, such as a list, falls through to the status.
    if (const auto detail = api->detail(); detail && detail->is_string()) {
      const QString text = QString::fromStdString(detail->get<std::string>()).trimmed();
      if (!text.isEmpty())
        return text;
    }
    // The status is tested before the kind, so a failure that carries an HTTP code is reported by
    // that code.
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
  if (dynamic_cast<const DecodeError *>(&failure))
    return QStringLiteral("некорректный ответ сервера");
  const QString what = QString::fromUtf8(failure.what()).trimmed();
  return what.isEmpty() ? QStringLiteral("неизвестная ошибка") : what;
}

QString failureText(std::exception_ptr failure) {
  try {
    // Rethrowing recovers the concrete type for the other overload. A null pointer, or a thrown
    // object not derived from std::exception, ends at the generic text.
    if (failure)
      std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    return failureText(e);
  } catch (...) {
  }
  return QStringLiteral("неизвестная ошибка");
}

} // namespace lirano
