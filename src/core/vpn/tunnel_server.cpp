#include "core/vpn/tunnel_server.h"

#include "core/logging/log.h"
#include "core/vpn/singbox_config.h"
#include "core/vpn/vless_parser.h"
#include "core/vpn/vpn_service_windows.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace lirano {

using namespace tunnel;

TunnelServer::TunnelServer(Clock &clock, VpnServiceWindows &engine, QObject *parent)
    : QObject(parent), m_clock(clock), m_engine(engine), m_server(new QLocalServer(this)),
      m_tasks(lcVpn(), QStringLiteral("TUNNEL")) {
  connect(m_server, &QLocalServer::newConnection, this, &TunnelServer::onNewConnection);
  connect(&m_engine, &VpnEngine::statusEvent, this,
          [this](const QString &event) { sendToOwner(encodeStatusEvent(event, engineState())); });
  connect(&m_engine, &VpnEngine::healthLine, this,
          [this](const QString &line) { sendToOwner(encodeHealthLine(line)); });
}

TunnelServer::~TunnelServer() {
  m_tasks.cancel();
  for (auto &[socket, peer] : m_peers) {
    socket->disconnect(this);
    socket->abort();
  }
}

bool TunnelServer::listen(const QString &address, bool anyUser, QString *error) {
  // Any local user may reach the service (a standard user runs the window); the socket's own
  // folder (or the pipe's access list) keeps others from replacing it.
  m_server->setSocketOptions(anyUser ? QLocalServer::WorldAccessOption
                                     : QLocalServer::UserAccessOption);
  m_server->setMaxPendingConnections(kMaxConnections);
  if (m_server->listen(address))
    return true;
  if (m_server->serverError() == QAbstractSocket::AddressInUseError) {
    // A socket file left by a service that ended without removing it; a live one answers.
    QLocalSocket probe;
    probe.connectToServer(address);
    if (!probe.waitForConnected(500)) {
      QLocalServer::removeServer(address);
      if (m_server->listen(address))
        return true;
    }
  }
  *error = m_server->errorString();
  return false;
}

QString TunnelServer::fullAddress() const {
  return m_server->fullServerName();
}

EngineState TunnelServer::engineState() const {
  return EngineState{m_engine.isRunning(), m_engine.isStarting(), m_engine.isActive()};
}

void TunnelServer::onNewConnection() {
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    if (int(m_peers.size()) >= kMaxConnections) {
      // A flood: the connections already held (the owner among them) keep working.
      socket->abort();
      socket->deleteLater();
      continue;
    }
    m_peers.emplace(socket, Peer{});
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onGone(socket); });
    if (socket->bytesAvailable() > 0)
      onReadable(socket);
  }
}

void TunnelServer::onReadable(QLocalSocket *socket) {
  auto it = m_peers.find(socket);
  if (it == m_peers.end())
    return;
  Peer &peer = it->second;
  peer.buffer += socket->readAll();
  for (;;) {
    const qsizetype end = peer.buffer.indexOf('\n', peer.scanned);
    if (end < 0) {
      peer.scanned = peer.buffer.size();
      break;
    }
    const std::string_view line(peer.buffer.constData(), std::size_t(end));
    emit lineRead();
    auto decoded = decodeRequest(line);
    peer.buffer.remove(0, end + 1);
    peer.scanned = 0;
    if (auto *refusal = std::get_if<Refusal>(&decoded)) {
      qCWarning(lcVpn).noquote()
          << QStringLiteral("TUNNEL: request refused: %1").arg(refusal->message);
      send(socket, encodeRefusal(*refusal));
      continue;
    }
    m_tasks.start(handle(QPointer<QLocalSocket>(socket), std::get<Request>(std::move(decoded))),
                  "request");
    // The request may have closed this connection.
    it = m_peers.find(socket);
    if (it == m_peers.end())
      return;
  }
  if (std::size_t(peer.buffer.size()) > kMaxRequestBytes) {
    qCWarning(lcVpn).noquote()
        << QStringLiteral("TUNNEL: request longer than %1 bytes, dropped").arg(kMaxRequestBytes);
    send(socket, encodeRefusal(Refusal{std::nullopt, text::tooLong}));
    socket->flush();
    peer.buffer.clear();
    peer.scanned = 0;
    socket->disconnectFromServer();
  }
}

void TunnelServer::onGone(QLocalSocket *socket) {
  m_peers.erase(socket);
  socket->deleteLater();
  if (!isOwner(socket))
    return;
  m_owner.clear();
  // The window that ran the tunnel ended (closed, crashed or killed): what runs is what a window
  // shows, so the tunnel goes with it.
  if (m_engine.isActive()) {
    qCInfo(lcVpn).noquote() << QStringLiteral("TUNNEL: owner gone, stopping the tunnel");
    m_tasks.start(m_engine.stop(), "stop after the owner left");
  }
}

void TunnelServer::send(QLocalSocket *socket, const std::string &line) {
  if (!socket || socket->state() != QLocalSocket::ConnectedState)
    return;
  socket->write(line.data(), qint64(line.size()));
  emit lineWritten();
}

void TunnelServer::sendToOwner(const std::string &line) {
  if (m_owner)
    send(m_owner.data(), line);
}

QCoro::Task<> TunnelServer::handle(QPointer<QLocalSocket> socket, Request request) {
  QPointer<TunnelServer> self(this);
  const qint64 id = request.id;
  // Another client's tunnel is left alone while it is up.
  const bool foreign = !isOwner(socket) && m_engine.isActive();

  switch (request.command) {
  case Command::status:
    send(socket, encodeReply(id, engineState()));
    co_return;

  case Command::stats: {
    if (foreign) {
      send(socket, encodeRefusal(Refusal{id, text::ownedByOther}));
      co_return;
    }
    const TrafficStats stats = co_await m_engine.getTrafficStats();
    if (self)
      send(socket, encodeReply(id, engineState(), stats));
    co_return;
  }

  case Command::stop:
    if (foreign) {
      send(socket, encodeRefusal(Refusal{id, text::ownedByOther}));
      co_return;
    }
    // Whoever acts on an idle tunnel owns it (and hears the stop's lines).
    if (socket && m_peers.count(socket.data()))
      m_owner = socket;
    co_await m_engine.stop();
    if (self)
      send(socket, encodeReply(id, engineState()));
    co_return;

  case Command::start: {
    if (foreign) {
      send(socket, encodeRefusal(Refusal{id, text::ownedByOther}));
      co_return;
    }
    StartRequest &start = request.start;
    // The same parser the builder uses: a link it cannot read starts nothing.
    if (!VlessParser::parse(SingBoxConfigBuilder::prepareLink(start.link))) {
      send(socket, encodeRefusal(Refusal{id, text::badLink}));
      co_return;
    }
    if (!socket || !m_peers.count(socket.data()))
      co_return; // gone before its start began: nobody would own the tunnel
    m_owner = socket;
    m_engine.setRoutingOptions(std::move(start.routing));
    m_engine.setDomainLists(std::move(start.bypassRuList), std::move(start.adblockList));
    co_await m_engine.start(std::move(start.link));
    if (self)
      send(socket, encodeReply(id, engineState()));
    co_return;
  }
  }
}

} // namespace lirano
