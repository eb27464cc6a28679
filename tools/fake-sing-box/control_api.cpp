/*
 * Answers small HTTP requests on the Qt event loop. listen splits and binds the address, each
 * accepted socket gathers bytes until its header block is complete, and answer turns that block
 * into one whole response, after which the connection is closed. The clock starts with the object,
 * so the traffic totals are computed from elapsed time on request and no counter is kept.
 */
#include "control_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace lirano::fake {

ControlApi::ControlApi(QString secret, qint64 bytesPerSecond, QObject *parent)
    : QObject(parent), m_secret(std::move(secret)), m_bytesPerSecond(bytesPerSecond) {
  m_clock.start();
  connect(&m_server, &QTcpServer::newConnection, this, &ControlApi::onConnection);
}

bool ControlApi::listen(const QString &hostPort, QString *error) {
  // The last colon marks the port, which keeps IPv6 usable: "[::1]:9090" gives host "[::1]",
  // stripped of its brackets below, and port 9090. An empty host, as in ":9090", listens on every
  // interface.
  const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
  QString host = colon >= 0 ? hostPort.left(colon) : QString();
  const quint16 port = colon >= 0 ? hostPort.mid(colon + 1).toUShort() : 0;
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    host = host.mid(1, host.size() - 2);
  const QHostAddress address =
      host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
  // QHostAddress parses literal addresses and does no lookup, so a host name ends up null and is
  // refused here.
  if (colon < 0 || address.isNull()) {
    *error = QStringLiteral("listen tcp %1: invalid address").arg(hostPort);
    return false;
  }
  if (!m_server.listen(address, port)) {
    *error = QStringLiteral("listen tcp %1: bind: %2").arg(hostPort, m_server.errorString());
    return false;
  }
  return true;
}

void ControlApi::onConnection() {
  while (QTcpSocket *socket = m_server.nextPendingConnection()) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      // A request may arrive in pieces; what has been read so far waits in a socket property until
      // the blank line that ends the headers.
      QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
      if (!buffer.contains("\r\n\r\n")) {
        socket->setProperty("buffer", buffer);
        return;
      }
      socket->write(answer(buffer));
      socket->disconnectFromHost();
    });
  }
}

QByteArray ControlApi::answer(const QByteArray &request) const {
  const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  const QByteArray method = first.value(0);
  const QByteArray path = first.value(1).split('?').value(0);

  int status = 200;
  QJsonObject body;
  bool authorised = m_secret.isEmpty();
  for (const QByteArray &line : lines) {
    // The header name matches in any case but the token must match exactly; 14 is the length of
    // "authorization:".
    if (line.toLower().startsWith("authorization:") &&
        line.mid(14).trimmed() == "Bearer " + m_secret.toUtf8())
      authorised = true;
  }
  if (!authorised) {
    status = 401;
    body = {{"message", "Unauthorized"}};
  } else if (method == "GET" && path == "/connections") {
    // Cumulative since start; download grows faster than upload, like browsing does.
    const qint64 elapsed = m_clock.elapsed();
    // Multiplying before dividing keeps fractions of a second: 1500 ms at 262144 bytes per second
    // gives 393216 down and 98304 up.
    const qint64 down = elapsed * m_bytesPerSecond / 1000;
    body = {{"connections", QJsonArray()},
            {"downloadTotal", down},
            {"memory", 24 * 1024 * 1024},
            {"uploadTotal", down / 4}};
  } else if (method == "GET" && path == "/version") {
    body = {{"meta", true}, {"premium", true}, {"version", "sing-box 1.13.11"}};
  } else if (method == "GET" && path == "/") {
    body = {{"hello", "clash"}};
  } else {
    status = 404;
    body = {{"message", "Resource not found"}};
  }
  const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
  const QByteArray reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Not Found";
  return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(payload.size()) + "\r\nConnection: close\r\n\r\n" + payload;
}

} // namespace lirano::fake
