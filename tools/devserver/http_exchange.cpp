/*
 * Looks up request headers, builds JSON answers and cuts connections for injected drops. The
 * answer builders all go through json(), which does the serializing. An exchange ends once: its
 * finished flag turns a later drop into a no-op.
 */
#include "http_exchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lirano::dev {

// Returns the first match. An absent header and one with an empty value look the same to the
// caller.
QByteArray HttpRequestData::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

// QJsonDocument accepts only an array or object at the top level. Any other value is wrapped in an
// array and the brackets are cut off again: true becomes [true] and then true.
HttpAnswer HttpAnswer::json(int status, const QJsonValue &value) {
  HttpAnswer a;
  a.status = status;
  if (value.isArray())
    a.body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  else if (value.isObject())
    a.body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
  else
    a.body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
  return a;
}

HttpAnswer HttpAnswer::detail(int status, const QString &text) {
  return json(status, QJsonObject{{"detail", text}});
}

HttpAnswer HttpAnswer::validation(const QString &field, const QString &msg, const QString &where) {
  QJsonObject item{{"loc", QJsonArray{where, field}}, {"msg", msg}, {"type", "value_error"}};
  return json(422, QJsonObject{{"detail", QJsonArray{item}}});
}

void HttpExchange::drop(bool beforeAnswer) {
  if (finished)
    return;
  finished = true;
  if (!socket || socket->state() != QAbstractSocket::ConnectedState)
    return;
  if (beforeAnswer) {
    socket->disconnectFromHost();
    return;
  }
  // The connection closes before the promised body arrives. A close before the first byte
  // would not reach the caller: Qt's HTTP stack silently re-sends such a request (twice).
  socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json\r\n"
                "Content-Length: 64\r\n\r\n");
  // Closes only after the written bytes have been sent; abort() would discard them and the caller
  // might see no header.
  socket->disconnectFromHost();
}

} // namespace lirano::dev
