#include "http_front.h"

#include "dev_server.h"
#include "http_exchange.h"

#include <QHttpServerRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QTimer>

namespace lirano::dev {

QByteArray HttpRequestData::header(const QByteArray &name) const {
  for (const auto &[key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0)
      return value;
  }
  return {};
}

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

void HttpExchange::answer(const HttpAnswer &a) {
  if (finished)
    return;
  finished = true;
  // The peer may have gone away while the answer was delayed.
  if (!socket || !responder || socket->state() != QAbstractSocket::ConnectedState)
    return;
  responder->write(a.body, a.contentType, static_cast<QHttpServerResponder::StatusCode>(a.status));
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
  socket->disconnectFromHost();
}

namespace {
void refuse(QTcpSocket *socket, const QByteArray &status, const QByteArray &detail) {
  const QByteArray body = "{\"detail\":\"" + detail + "\"}";
  socket->readAll();
  socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  socket->disconnectFromHost();
}

// Runs before the HTTP server reads the chunk: the head of a request is looked at while it is
// still unread.
void checkRequestHead(QTcpSocket *socket) {
  static const QRegularExpression length(QStringLiteral("\r\ncontent-length:[ \t]*(\\d+)"));
  const QByteArray head = socket->peek(qint64{64} * 1024);
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end < 0)
    return;
  const QString headers = QString::fromLatin1(head.left(end)).toLower();
  if (headers.contains(QLatin1String("\r\ntransfer-encoding:"))) {
    refuse(socket, "411 Length Required", "Request body must declare its length");
    return;
  }
  const auto m = length.match(headers);
  if (m.hasMatch() && m.captured(1).toLongLong() > BodyCapTcpServer::kMaxRequestBody)
    refuse(socket, "413 Payload Too Large", "Request body too large");
}
} // namespace

void BodyCapTcpServer::incomingConnection(qintptr descriptor) {
  auto *socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  // Connected before the HTTP server's own handler, so it runs first.
  connect(socket, &QTcpSocket::readyRead, socket, [socket] { checkRequestHead(socket); });
  m_connections.removeAll(nullptr);
  m_connections.append(socket);
  addPendingConnection(socket);
}

QTcpSocket *BodyCapTcpServer::connectionFrom(const QHostAddress &address, quint16 port) const {
  for (const auto &socket : m_connections) {
    if (socket && socket->peerPort() == port && socket->peerAddress().isEqual(address))
      return socket;
  }
  return nullptr;
}

DevHttpFront::DevHttpFront(DevServer *server) : QAbstractHttpServer(server), m_server(server) {}

void DevHttpFront::dispatch(const QHttpServerRequest &request, QTcpSocket *socket,
                            QHttpServerResponder &&responder) {
  auto exchange = std::make_shared<HttpExchange>();
  auto &r = exchange->request;
  const auto methodName = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
      static_cast<int>(request.method()));
  r.method = QByteArray(methodName ? methodName : "UNKNOWN").toUpper();
  r.path = request.url().path();
  r.query = request.query();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  const QHttpHeaders &headers = request.headers();
  for (qsizetype i = 0; i < headers.size(); ++i) {
    const auto name = headers.nameAt(i);
    r.headers.append({QByteArray(name.data(), name.size()), headers.valueAt(i).toByteArray()});
  }
#else
  r.headers = request.headers();
#endif
  r.body = request.body();
  r.peer = request.remoteAddress();
  exchange->socket = socket;
  exchange->responder.emplace(std::move(responder));
  m_server->handle(exchange);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
bool DevHttpFront::handleRequest(const QHttpServerRequest &request,
                                 QHttpServerResponder &responder) {
  // The exchange keeps the socket to check it is still open and to cut it for faults.
  QTcpSocket *socket = nullptr;
  for (QTcpServer *server : servers()) {
    if (auto *cap = qobject_cast<BodyCapTcpServer *>(server); cap && !socket)
      socket = cap->connectionFrom(request.remoteAddress(), request.remotePort());
  }
  dispatch(request, socket, std::move(responder));
  return true;
}

void DevHttpFront::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder) {
  responder.write(QHttpServerResponder::StatusCode::NotFound);
}
#else
bool DevHttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
  dispatch(request, socket, makeResponder(request, socket));
  return true;
}

void DevHttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
#endif

} // namespace lirano::dev
