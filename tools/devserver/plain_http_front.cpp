// Built only without Qt HTTP Server (CMake defines this then); defined here too for checks
// that compile every file of the folder.
#ifndef LIRANO_DEVSERVER_PLAIN_HTTP
#define LIRANO_DEVSERVER_PLAIN_HTTP 1
#endif

#include "plain_http_front.h"

#include "dev_server.h"
#include "http_exchange.h"

#include <QUrl>

namespace lirano::dev {

namespace {

// Heads larger than this are refused rather than buffered without end.
constexpr qsizetype kMaxHead = 64 * 1024;

// Codes not listed get a generic word, which keeps the status line well formed.
QByteArray reasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 201:
    return "Created";
  case 202:
    return "Accepted";
  case 204:
    return "No Content";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 402:
    return "Payment Required";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 409:
    return "Conflict";
  case 410:
    return "Gone";
  case 413:
    return "Payload Too Large";
  case 422:
    return "Unprocessable Entity";
  case 429:
    return "Too Many Requests";
  case 500:
    return "Internal Server Error";
  case 502:
    return "Bad Gateway";
  case 503:
    return "Service Unavailable";
  case 504:
    return "Gateway Timeout";
  default:
    return "Status";
  }
}

// disconnectFromHost lets pending bytes go out before closing. The socket leaves ConnectedState at
// once or when they are written, so callers return right after this.
void badRequest(QTcpSocket *socket) {
  const QByteArray body = "{\"detail\":\"Bad Request\"}";
  socket->write("HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  socket->disconnectFromHost();
}

} // namespace

void HttpExchange::answer(const HttpAnswer &a) {
  if (finished)
    return;
  // Set before the socket is looked at, so an exchange counts as answered even when its peer is
  // gone, and a second call does nothing.
  finished = true;
  // The peer may have gone away while the answer was delayed.
  if (!socket || socket->state() != QAbstractSocket::ConnectedState)
    return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) +
                    "\r\nContent-Type: " + a.contentType +
                    "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n";
  if (closeAfterAnswer)
    head += "Connection: close\r\n";
  socket->write(head + "\r\n" + a.body);
  if (closeAfterAnswer)
    socket->disconnectFromHost();
}

// The DevServer is also the QObject parent, so this front is destroyed along with it.
DevHttpFront::DevHttpFront(DevServer *server) : QObject(server), m_server(server) {}

void DevHttpFront::bind(BodyCapTcpServer *server) {
  connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
}

void DevHttpFront::accept(BodyCapTcpServer *server) {
  // One newConnection signal may stand for several waiting sockets, so the queue is drained until
  // it returns null.
  while (QTcpSocket *socket = server->nextPendingConnection()) {
    // Connected after the body cap's own check, so that one runs first.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    // The socket is the sender of this signal, so it must outlive the handler; deleteLater puts
    // off the deletion.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      m_partial.remove(socket);
      socket->deleteLater();
    });
  }
}

// Takes in what has arrived, then serves as many complete requests as the buffer holds, so
// pipelined requests need no further readyRead.
void DevHttpFront::readFrom(QTcpSocket *socket) {
  QByteArray &buffer = m_partial[socket];
  buffer += socket->readAll();
  while (socket->state() == QAbstractSocket::ConnectedState) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
      if (buffer.size() > kMaxHead)
        badRequest(socket);
      return;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) {
      badRequest(socket);
      return;
    }
    auto exchange = std::make_shared<HttpExchange>();
    auto &r = exchange->request;
    r.method = start[0].toUpper();
    const QUrl url = QUrl::fromEncoded(start[1]);
    r.path = url.path();
    r.query = QUrlQuery(url);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    bool lengthOk = true;
    const QByteArray lengthText = r.header("content-length");
    // A missing length counts as 0; text that is not a number clears lengthOk.
    const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&lengthOk);
    if (!lengthOk || length < 0 || length > BodyCapTcpServer::kMaxRequestBody) {
      badRequest(socket);
      return;
    }
    // Nothing has been consumed yet, so the next call parses the same head again. With "POST /a
    // HTTP/1.1" and "Content-Length: 2", headEnd is 35, the body starts at 39 and 41 bytes are
    // needed.
    if (buffer.size() < headEnd + 4 + length)
      return; // the body is still on its way
    r.body = buffer.mid(headEnd + 4, length);
    // Bytes after this request stay for the next pass, and the removal comes before the handler
    // runs.
    buffer.remove(0, headEnd + 4 + length);
    r.peer = socket->peerAddress();
    const QByteArray connection = r.header("connection").toLower();
    // HTTP/1.0 closes unless keep-alive is asked for; other 1.x versions stay open unless the
    // client says close.
    exchange->closeAfterAnswer =
        connection == "close" || (start[2] == "HTTP/1.0" && connection != "keep-alive");
    exchange->socket = socket;
    m_server->handle(exchange);
  }
}

} // namespace lirano::dev
