#pragma once

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace lirano::dev {

// Refuses a request whose declared body is larger than kMaxRequestBody (413) or that has no
// declared length (411) before its body is read into memory.
class BodyCapTcpServer : public QTcpServer {
  Q_OBJECT
public:
  static constexpr qint64 kMaxRequestBody = 16 * 1024 * 1024;
  using QTcpServer::QTcpServer;

  // The open connection from that peer (loopback only, so the port alone tells them apart).
  QTcpSocket *connectionFrom(const QHostAddress &address, quint16 port) const;

protected:
  void incomingConnection(qintptr descriptor) override;

private:
  QList<QPointer<QTcpSocket>> m_connections;
};

class DevServer;

// Turns each parsed request into an HttpExchange for DevServer, which may answer it later.
class DevHttpFront : public QAbstractHttpServer {
  Q_OBJECT
public:
  explicit DevHttpFront(DevServer *server);

protected:
  // Qt HTTP Server 6.8 hands each request its responder; 6.4 hands the socket and has the
  // responder made from it.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  bool handleRequest(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
  void missingHandler(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
#else
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
  void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;
#endif

private:
  void dispatch(const QHttpServerRequest &request, QTcpSocket *socket,
                QHttpServerResponder &&responder);

  DevServer *m_server;
};

} // namespace lirano::dev
