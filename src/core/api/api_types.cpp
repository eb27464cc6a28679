/*
 * Builds requests and turns them into addresses, adds up their time limits, and gives failures a
 * readable form. A request starts from one of the factories for its HTTP method, is then extended
 * by its caller, and becomes a full address in url(), where base address, path and query come
 * together. A failure may carry the answer that caused it, and its accessors cope with there being
 * none.
 */
#include "core/api/api_types.h"

namespace lirano {

using namespace std::chrono_literals;

// No limit is set for sending, so a slow upload has no send limit of its own; overall() gives 30
// seconds.
Timeouts Timeouts::standard() {
  return Timeouts{15s, std::nullopt, 15s};
}

Timeouts Timeouts::sendReceive(std::chrono::seconds limit) {
  return Timeouts{15s, limit, limit};
}

// Adds up the limits that are set, counting a missing one as zero: 15, none and 15 give 30
// seconds. Only when all three are missing is there no overall limit, which is not the same as a
// limit of zero.
std::optional<std::chrono::milliseconds> Timeouts::overall() const {
  if (!connect && !send && !receive)
    return std::nullopt;
  return connect.value_or(0ms) + send.value_or(0ms) + receive.value_or(0ms);
}

ApiRequest ApiRequest::get(const QString &path) {
  ApiRequest r;
  r.method = "GET";
  r.path = path;
  return r;
}

ApiRequest ApiRequest::post(const QString &path, std::optional<Json> body) {
  ApiRequest r;
  r.method = "POST";
  r.path = path;
  r.body = std::move(body);
  return r;
}

ApiRequest ApiRequest::put(const QString &path, Json body) {
  ApiRequest r;
  r.method = "PUT";
  r.path = path;
  r.body = std::move(body);
  return r;
}

ApiRequest ApiRequest::del(const QString &path) {
  ApiRequest r;
  r.method = "DELETE";
  r.path = path;
  return r;
}

// Pairs keep the order in which they were added, and a key added twice is sent twice. Returning
// the request allows calls to be chained.
ApiRequest &ApiRequest::addQuery(const QString &key, const QString &value) {
  query.append({key, value});
  return *this;
}

bool ApiRequest::isAbsolute() const {
  return path.startsWith(QLatin1String("https://")) || path.startsWith(QLatin1String("http://"));
}

// An absolute path ignores the base address. The two parts are joined as plain text, so a base
// ending in a slash would give a double one.
QUrl ApiRequest::url() const {
  QUrl url(isAbsolute() ? path : baseUrl + path);
  if (!query.isEmpty()) {
    // Reserved characters are encoded, so a "+" or "&" in a value stays part of it; the comma
    // of the joined id and code lists travels as it is.
    QByteArray text;
    for (const auto &[key, value] : query) {
      if (!text.isEmpty())
        text += '&';
      // The value "a b&c,d" becomes "a%20b%26c,d".
      text += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value, ",");
    }
    // The text is already encoded, hence strict mode. This replaces a query that was part of the
    // path.
    url.setQuery(QString::fromLatin1(text), QUrl::StrictMode);
  }
  return url;
}

// The texts match the enumerator names except for cancelled, which reads "cancel". A value outside
// the enumeration also ends up as "unknown".
QString toString(FailureKind kind) {
  switch (kind) {
  case FailureKind::connectionTimeout:
    return QStringLiteral("connectionTimeout");
  case FailureKind::sendTimeout:
    return QStringLiteral("sendTimeout");
  case FailureKind::receiveTimeout:
    return QStringLiteral("receiveTimeout");
  case FailureKind::badResponse:
    return QStringLiteral("badResponse");
  case FailureKind::connectionError:
    return QStringLiteral("connectionError");
  case FailureKind::cancelled:
    return QStringLiteral("cancel");
  case FailureKind::unknown:
    break;
  }
  return QStringLiteral("unknown");
}

// m_what is made from the member, since the parameter has been moved from by then; m_message must
// therefore stay declared before it.
ApiFailure::ApiFailure(FailureKind kind, QString message, std::optional<ApiResponse> response)
    : m_kind(kind), m_message(std::move(message)), m_response(std::move(response)),
      m_what(m_message.toStdString()) {}

std::optional<int> ApiFailure::status() const {
  if (!m_response)
    return std::nullopt;
  return m_response->status;
}

// Returns a reference, so the stand-by null value is static and outlives the call. The reference
// to a real body lasts as long as this failure.
const Json &ApiFailure::body() const {
  static const Json null;
  return m_response ? m_response->data : null;
}

// Absent when the body is not an object or has no such key. The value is returned as it is and may
// be of any JSON type, so callers must check before reading it as text.
std::optional<Json> ApiFailure::detail() const {
  const Json &b = body();
  if (!b.is_object())
    return std::nullopt;
  auto it = b.find("detail");
  if (it == b.end())
    return std::nullopt;
  return *it;
}

// A send timeout does not count, nor do cancelled, unknown or an error status.
bool ApiFailure::isConnectivityProblem() const {
  return m_kind == FailureKind::connectionTimeout || m_kind == FailureKind::receiveTimeout ||
         m_kind == FailureKind::connectionError;
}

} // namespace lirano
