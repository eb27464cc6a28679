#pragma once

#include "body_cap_server.h"

#include <QAbstractHttpServer>
#include <QHttpServerResponder>
#include <QTcpSocket>

namespace lirano::dev {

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
