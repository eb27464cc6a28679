#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/vpn/tunnel_protocol.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

#include <memory>
#include <string>
#include <unordered_map>

class QLocalServer;

namespace lirano {

class VpnServiceWindows;

// The tunnel service's side of the channel: reads requests (tunnel_protocol.h), runs them on the
// one supervisor, and sends its status events and health lines to the client that owns the
// tunnel. One client owns it at a time: the one whose start runs it. Another client's start,
// stop or statistics are refused while the tunnel is active; when the owner's connection
// closes, the tunnel is stopped. Nothing a client sends names a path, a program or a command.
class TunnelServer : public QObject {
  Q_OBJECT
public:
  // Connections held at once; more are closed as they come.
  static constexpr int kMaxConnections = 8;

  TunnelServer(Clock &clock, VpnServiceWindows &engine, QObject *parent = nullptr);
  ~TunnelServer() override;

  // Listens at `address` (a socket path or a pipe name); a stale socket file is replaced.
  // `anyUser`: every local user may connect (the service); otherwise only this user.
  bool listen(const QString &address, bool anyUser, QString *error);
  QString fullAddress() const;

  int connectionCount() const { return int(m_peers.size()); }
  bool hasOwner() const { return !m_owner.isNull(); }
  tunnel::EngineState engineState() const;

signals:
  // A line went out, a complete line came in (tests account for lines in transit with these).
  void lineWritten();
  void lineRead();

private:
  struct Peer {
    QByteArray buffer;
    qsizetype scanned = 0; // bytes of `buffer` already known to hold no "\n"
  };

  void onNewConnection();
  void onReadable(QLocalSocket *socket);
  void onGone(QLocalSocket *socket);
  QCoro::Task<> handle(QPointer<QLocalSocket> socket, tunnel::Request request);
  void send(QLocalSocket *socket, const std::string &line);
  void sendToOwner(const std::string &line);
  bool isOwner(QLocalSocket *socket) const { return m_owner && m_owner == socket; }

  Clock &m_clock;
  VpnServiceWindows &m_engine;
  QLocalServer *m_server = nullptr;
  std::unordered_map<QLocalSocket *, Peer> m_peers;
  QPointer<QLocalSocket> m_owner;
  TaskScope m_tasks;
};

} // namespace lirano
