#pragma once

#include "body_cap_server.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpSocket>

namespace lirano::dev {

class DevServer;

// A plain HTTP/1.1 front, for builds without Qt HTTP Server (its Windows build is not at hand
// everywhere the tests run): requests with a declared length, answered in the order DevServer
// finishes them, kept alive unless the client asks otherwise.
class DevHttpFront : public QObject {
  Q_OBJECT
public:
  explicit DevHttpFront(DevServer *server);

  void bind(BodyCapTcpServer *server);

private:
  void accept(BodyCapTcpServer *server);
  void readFrom(QTcpSocket *socket);

  DevServer *m_server;
  // Bytes of a request not yet complete, per connection.
  QHash<QTcpSocket *, QByteArray> m_partial;
};

} // namespace lirano::dev
