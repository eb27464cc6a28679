/*
 * Screens request heads on the raw socket ahead of the HTTP server. incomingConnection wraps the
 * descriptor, hooks checkRequestHead to readyRead and queues the socket; a bad head goes to
 * refuse, which replies and closes. The sockets are also remembered, so connectionFrom can find
 * one by its peer.
 */
#include "body_cap_server.h"

#include <QRegularExpression>

namespace lirano::dev {

namespace {
void refuse(QTcpSocket *socket, const QByteArray &status, const QByteArray &detail) {
  const QByteArray body = "{\"detail\":\"" + detail + "\"}";
  // Drains the input so that handlers running later find nothing to parse.
  socket->readAll();
  socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  socket->disconnectFromHost();
}

// Runs before the HTTP server reads the chunk: the head of a request is looked at while it is
// still unread.
void checkRequestHead(QTcpSocket *socket) {
  // Matches lowercase only, because the headers are lowered first.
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
  // A body of exactly 16,777,216 bytes still passes.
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
  // QPointer turns null when its socket is deleted; this drops those entries.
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

} // namespace lirano::dev
