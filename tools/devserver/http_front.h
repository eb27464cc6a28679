#pragma once

#include <QAbstractHttpServer>

namespace lirano::dev {

class DevServer;

// Turns each parsed request into an HttpExchange for DevServer, which may answer it later.
class DevHttpFront : public QAbstractHttpServer {
  Q_OBJECT
public:
  explicit DevHttpFront(DevServer *server);

protected:
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
  void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
  DevServer *m_server;
};

} // namespace lirano::dev
