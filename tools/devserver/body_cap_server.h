#pragma once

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

} // namespace lirano::dev
