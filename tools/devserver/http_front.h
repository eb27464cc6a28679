#pragma once

#include <QAbstractHttpServer>
#include <QTcpServer>

namespace lirano::dev {

// Refuses a request whose declared body is larger than kMaxRequestBody (413) or that has no
// declared length (411) before its body is read into memory.
class BodyCapTcpServer : public QTcpServer {
  Q_OBJECT
public:
  static constexpr qint64 kMaxRequestBody = 16 * 1024 * 1024;
  using QTcpServer::QTcpServer;

protected:
  void incomingConnection(qintptr descriptor) override;
};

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
