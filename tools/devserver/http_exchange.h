#pragma once

// One HTTP request and the means to answer it, possibly later (latency, faults).

#include <QByteArray>
#include <QHostAddress>
#ifndef LIRANO_DEVSERVER_PLAIN_HTTP
#include <QHttpServerResponder>
#endif
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QUrlQuery>

#include <optional>

namespace lirano::dev {

struct HttpRequestData {
  QByteArray method; // "GET", "POST", ...
  QString path;      // decoded, without the query
  QUrlQuery query;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QHostAddress peer;

  QByteArray header(const QByteArray &name) const;
};

struct HttpAnswer {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";

  static HttpAnswer json(int status, const QJsonValue &value);
  static HttpAnswer ok(const QJsonValue &value) { return json(200, value); }
  // {"detail": text}
  static HttpAnswer detail(int status, const QString &text);
  // 422 {"detail": [{"loc": ["body", field], "msg": msg, "type": "value_error"}]}
  static HttpAnswer validation(const QString &field, const QString &msg,
                               const QString &where = QStringLiteral("body"));
};

struct HttpExchange {
  HttpRequestData request;
  QPointer<QTcpSocket> socket;
#ifdef LIRANO_DEVSERVER_PLAIN_HTTP
  bool closeAfterAnswer = false; // "Connection: close", or HTTP/1.0 without keep-alive
#else
  std::optional<QHttpServerResponder> responder;
#endif
  bool finished = false;

  void answer(const HttpAnswer &answer);
  // Closes the connection mid-answer (no body), so the caller sees a closed connection; with
  // `beforeAnswer`, before the first byte of the answer (Qt's HTTP stack would silently send
  // such a request again unless told not to).
  void drop(bool beforeAnswer = false);
};

} // namespace lirano::dev
