#pragma once

#include "core/util/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <optional>
#include <string>

namespace lirano {

// Time limits of one request. An absent limit means none.
struct Timeouts {
  std::optional<std::chrono::milliseconds> connect;
  std::optional<std::chrono::milliseconds> send;
  std::optional<std::chrono::milliseconds> receive;

  // The whole exchange's limit: the sum of the limits given (none when none is given).
  std::optional<std::chrono::milliseconds> overall() const;

  // The shared client's defaults: connect and receive 15 seconds, no send limit.
  static Timeouts standard();
  // One operation's send and receive limit (connect keeps its 15 seconds).
  static Timeouts sendReceive(std::chrono::seconds limit);
  static Timeouts none() { return {}; }
};

// A multipart form with an optional text field "text" and one file field.
struct MultipartForm {
  std::optional<QString> text;
  QString fileField = QStringLiteral("image");
  QByteArray fileBytes;
  QString fileName;
  QByteArray contentType;
};

// One request as it travels through the pipeline. `path` is relative to `baseUrl`, unless it is
// an absolute http(s) address (the uploads), which the base address does not apply to.
struct ApiRequest {
  QByteArray method = "GET";
  QString path;
  QList<QPair<QString, QString>> query; // in order; values are percent-encoded when sent
  std::optional<Json> body;             // JSON body
  std::optional<MultipartForm> multipart;
  QMap<QByteArray, QByteArray> headers;
  QString baseUrl;
  QVariantMap extra; // per-request entries ("_startTime", "_timeoutRetried", "_domainRetried")
  Timeouts timeouts = Timeouts::standard();
  // False for operations the server must see at most once per attempt (see HttpTransport).
  bool resendable = true;

  static ApiRequest get(const QString &path);
  static ApiRequest post(const QString &path, std::optional<Json> body = std::nullopt);
  static ApiRequest put(const QString &path, Json body);
  static ApiRequest del(const QString &path);

  ApiRequest &addQuery(const QString &key, const QString &value);
  // The server must see this request at most once per attempt (it binds, pays, sends, issues).
  ApiRequest &sentAtMostOnce() {
    resendable = false;
    return *this;
  }
  bool isAbsolute() const;
  QUrl url() const;
};

struct ApiResponse {
  int status = 0;
  Json data; // the decoded JSON answer (null when the body was empty)
  QByteArray rawBody;
  QByteArray contentType; // as the server declared it
};

// What went wrong with a request. The names follow the HTTP client convention the backend team
// uses in its own logs.
enum class FailureKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badResponse, // an answer with an error status; the response is attached
  connectionError,
  cancelled,
  unknown,
};
QString toString(FailureKind kind);

// A pipeline failure: transport problems and error statuses. Anything else (an answer of the
// wrong shape, a record that does not decode) is a DecodeError, not an ApiFailure.
class ApiFailure : public std::exception {
public:
  ApiFailure(FailureKind kind, QString message, std::optional<ApiResponse> response = std::nullopt);

  FailureKind kind() const { return m_kind; }
  const QString &message() const { return m_message; }
  const std::optional<ApiResponse> &response() const { return m_response; }
  // The HTTP status when there was an answer.
  std::optional<int> status() const;
  // The decoded answer body (null when there was no answer or it was empty).
  const Json &body() const;
  // The body's "detail" member when the body is an object and has one.
  std::optional<Json> detail() const;
  // A connection time-out, receive time-out or connection error: the server was not reached.
  bool isConnectivityProblem() const;

  // Where it happened (filled in by the pipeline).
  QByteArray method;
  QString path;

  const char *what() const noexcept override { return m_what.c_str(); }

private:
  FailureKind m_kind;
  QString m_message;
  std::optional<ApiResponse> m_response;
  std::string m_what;
};

} // namespace lirano
