/*
 * Carries engine calls to the tunnel service over a local socket, one line per request, and turns
 * the lines that come back into answers, signals and cached state. The public coroutines build a
 * request and await ask(), which connects on demand, files a Pending under the request's id and
 * sleeps on its gate. onReadable() cuts the incoming bytes into lines, and handle() matches a
 * reply to its Pending by id. A coroutine here can outlive the object, so after a co_await members
 * may be touched only if the QPointer taken earlier is still set.
 */
#include "core/vpn/tunnel_client.h"

#include "core/async/wait_gate.h"
#include "core/logging/log.h"
#include "core/platform/service_host.h"
#include "core/storage/pref_keys.h"
#include "core/vpn/singbox_config.h"

#include <QLocalSocket>
#include <QScopeGuard>

namespace lirano {

using namespace tunnel;

// Shared by m_pending and the waiting ask(), so the answer stays readable after either side lets
// go. handle() fills `answer` before it opens the gate; a wait that ends with `answer` empty means
// no reply came.
struct TunnelClient::Pending {
  WaitGate answered;
  std::optional<Message> answer;
};

TunnelClient::TunnelClient(Clock &clock, PreferenceStore &store, Paths paths, QString address,
                           QObject *parent)
    : VpnEngine(parent), m_clock(clock), m_store(store), m_address(std::move(address)),
      m_healthLog(paths.healthLogFile(), FileLog::Stamp::MilliOptUs, clock) {}

TunnelClient::~TunnelClient() {
  if (m_socket) {
    // The signals are cut before abort(), which could otherwise call onDisconnected() on an object
    // being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
  }
  for (auto &[id, pending] : m_pending)
    pending->answered.open(false);
}

// m_socket is set only at the end of ensureConnected(), so an attempt still under way counts as
// not connected.
bool TunnelClient::isConnected() const {
  return m_socket && m_socket->state() == QLocalSocket::ConnectedState;
}

void TunnelClient::log(const QString &line) const {
  m_healthLog.write(line);
  emit const_cast<TunnelClient *>(this)->healthLine(line);
}

QCoro::Task<bool> TunnelClient::ensureConnected() {
  if (isConnected())
    co_return true;
  if (m_connecting) {
    // A caller that arrives during an attempt waits on its gate instead of opening a second
    // socket. The local copy keeps the gate alive when the first caller resets m_connecting.
    const auto attempt = m_connecting;
    co_return co_await attempt->wait();
  }
  QPointer<TunnelClient> self(this);
  auto attempt = std::make_shared<WaitGate>();
  m_connecting = attempt;
  auto *socket = new QLocalSocket(this);
  connect(socket, &QLocalSocket::connected, attempt.get(), [attempt] { attempt->open(true); });
  connect(socket, &QLocalSocket::errorOccurred, attempt.get(), [attempt] { attempt->open(false); });
  socket->connectToServer(m_address);
  // A local connect can finish or fail inside connectToServer(), so the state is read first and
  // the wait is entered only while the attempt is still open.
  bool ok = socket->state() == QLocalSocket::ConnectedState;
  if (!ok && socket->state() != QLocalSocket::UnconnectedState) {
    auto busy = m_clock.busy(); // real I/O: the virtual clock waits for it
    ok = co_await attempt->wait(m_clock, kConnectLimit);
  }
  attempt->open(ok);
  // With the client gone its child socket is gone too, so nothing below may run.
  if (!self)
    co_return false;
  m_connecting.reset();
  if (!ok || socket->state() != QLocalSocket::ConnectedState) {
    qCWarning(lcVpn).noquote() << QStringLiteral("TUNNEL: service not reachable at %1: %2")
                                      .arg(m_address, socket->errorString());
    socket->abort();
    socket->deleteLater();
    co_return false;
  }
  // At the fixed address only the system service may answer: a key goes out on this channel.
  // A development address (LIRANO_TUNNEL_ADDRESS) serves a service run by the user.
  if (m_address == defaultAddress() && !localServerIsSystemService(socket->socketDescriptor())) {
    qCWarning(lcVpn).noquote() << QStringLiteral(
                                      "TUNNEL: %1 is not served by the system service; not used")
                                      .arg(m_address);
    socket->abort();
    socket->deleteLater();
    co_return false;
  }
  m_socket = socket;
  // A partial line left from an earlier connection would otherwise be glued to the first line of
  // this one.
  m_buffer.clear();
  m_scanned = 0;
  connect(socket, &QLocalSocket::readyRead, this, &TunnelClient::onReadable);
  connect(socket, &QLocalSocket::disconnected, this, &TunnelClient::onDisconnected);
  co_return true;
}

QCoro::Task<std::optional<Message>> TunnelClient::ask(Request request) {
  QPointer<TunnelClient> self(this);
  if (!co_await ensureConnected() || !self)
    co_return std::nullopt;
  request.id = m_nextId++;
  auto pending = std::make_shared<Pending>();
  // Filed before the line is written, so the reply cannot arrive ahead of its entry.
  m_pending.emplace(request.id, pending);
  const std::string line = encodeRequest(request);
  m_socket->write(line.data(), qint64(line.size()));
  emit lineWritten();
  co_await pending->answered.wait(m_clock, kReplyLimit);
  if (self)
    m_pending.erase(request.id);
  co_return pending->answer;
}

void TunnelClient::onReadable() {
  if (!m_socket)
    return;
  m_buffer += m_socket->readAll();
  for (;;) {
    // m_scanned counts the bytes already searched, so a line arriving in pieces is not searched
    // from the start each time. With "ab" buffered it is 2; when "c\n" follows, the search starts
    // at 2 and finds the end at 3.
    const qsizetype end = m_buffer.indexOf('\n', m_scanned);
    if (end < 0)
      break;
    // Decoded before remove(), since the view points into m_buffer.
    const auto message = decodeMessage(std::string_view(m_buffer.constData(), std::size_t(end)));
    m_buffer.remove(0, end + 1);
    m_scanned = 0;
    emit lineRead();
    if (message)
      handle(*message);
    else
      qCWarning(lcVpn).noquote() << QStringLiteral("TUNNEL: unreadable line from the service");
    if (!m_socket)
      return;
  }
  m_scanned = m_buffer.size();
  // What is left here is an unfinished line. Exactly kMaxMessageBytes is still tolerated; one byte
  // more drops the connection, which bounds the buffer.
  if (std::size_t(m_buffer.size()) > kMaxMessageBytes) {
    qCWarning(lcVpn).noquote() << QStringLiteral("TUNNEL: overlong line from the service");
    dropConnection();
  }
}

void TunnelClient::handle(const Message &message) {
  switch (message.kind) {
  case Message::Kind::status:
    m_state = message.state;
    emit statusEvent(message.text);
    return;
  case Message::Kind::health:
    log(message.text);
    return;
  case Message::Kind::reply:
  case Message::Kind::refusal: {
    // A refusal carries no state, so the last known one is kept.
    if (message.kind == Message::Kind::reply)
      m_state = message.state;
    const auto it = message.id ? m_pending.find(*message.id) : m_pending.end();
    if (it == m_pending.end()) {
      if (message.kind == Message::Kind::refusal)
        qCWarning(lcVpn).noquote()
            << QStringLiteral("TUNNEL: the service refused: %1").arg(message.text);
      return;
    }
    it->second->answer = message;
    it->second->answered.open(true);
    return;
  }
  }
}

void TunnelClient::onDisconnected() {
  if (!m_socket)
    return;
  QLocalSocket *socket = m_socket;
  // Cleared first, so a second call returns at the check above. dropConnection() relies on this,
  // as its abort() may already have led here.
  m_socket = nullptr;
  socket->disconnect(this);
  socket->deleteLater();
  const bool hadTunnel = m_state.active || m_state.running;
  m_state = EngineState{};
  qCWarning(lcVpn).noquote() << QStringLiteral("TUNNEL: connection to the service closed");
  // Moved out first, so the loop does not walk a map from which a released ask() erases its entry.
  auto pending = std::move(m_pending);
  m_pending.clear();
  for (auto &[id, p] : pending)
    p->answered.open(false);
  // The service stops the tunnel of a connection that closes (and a service that ends takes
  // sing-box with it): to the window that is a tunnel that died. A start under way says so itself.
  if (hadTunnel && m_startsInFlight == 0) {
    log(QStringLiteral("TUNNEL: connection to the service lost, the tunnel is gone"));
    emit statusEvent(QStringLiteral("health_dead"));
  }
}

void TunnelClient::dropConnection() {
  if (m_socket)
    m_socket->abort();
  onDisconnected();
}

QCoro::Task<> TunnelClient::start(QString link) {
  QPointer<TunnelClient> self(this);
  // A count rather than a flag, since starts can overlap. While it is above zero isActive() is
  // true, even before the service has sent any state.
  ++m_startsInFlight;
  auto done = qScopeGuard([this, self] {
    if (self)
      --m_startsInFlight;
  });
  const bool wasConnected = isConnected();
  Request request;
  request.command = Command::start;
  request.start.link = std::move(link);
  request.start.routing = m_routing;
  // The server's lists, each only when its rule is in use (they can be large).
  if (m_routing.bypassRussianDomains)
    request.start.bypassRuList =
        SingBoxConfigBuilder::readCachedList(m_store, keys::bypassRuDomainsCache);
  if (m_routing.adBlocking)
    request.start.adblockList =
        SingBoxConfigBuilder::readCachedList(m_store, keys::adblockDomainsCache);
  const auto answer = co_await ask(std::move(request));
  if (!self)
    co_return;
  if (!answer) {
    const bool missing = !wasConnected && !isConnected();
    log(QStringLiteral("START: tunnel service %1")
            .arg(missing ? QStringLiteral("not reachable") : QStringLiteral("lost")));
    emit statusEvent(QStringLiteral("error:") + (missing ? kServiceMissing : kServiceLost));
    co_return;
  }
  if (answer->kind == Message::Kind::refusal)
    emit statusEvent(QStringLiteral("error:") + answer->text);
}

QCoro::Task<> TunnelClient::stop() {
  // The service's stop also cleans the interface up when nothing runs. Without a service nothing
  // of ours runs (it stops a closed connection's tunnel): nothing to say then.
  Request request;
  request.command = Command::stop;
  QPointer<TunnelClient> self(this);
  const auto answer = co_await ask(std::move(request));
  if (self && answer && answer->kind == Message::Kind::refusal)
    qCWarning(lcVpn).noquote() << QStringLiteral("TUNNEL: stop refused: %1").arg(answer->text);
}

QCoro::Task<TrafficStats> TunnelClient::getTrafficStats() {
  // Unlike the other requests, this one does not open a connection: without one the caller gets
  // default stats.
  if (!isConnected())
    co_return TrafficStats{};
  Request request;
  request.command = Command::stats;
  const auto answer = co_await ask(std::move(request));
  if (!answer || !answer->stats)
    co_return TrafficStats{};
  co_return *answer->stats;
}

QCoro::Task<std::optional<EngineState>> TunnelClient::status() {
  Request request;
  request.command = Command::status;
  QPointer<TunnelClient> self(this);
  const auto answer = co_await ask(std::move(request));
  if (!self || !answer || answer->kind != Message::Kind::reply)
    co_return std::nullopt;
  co_return answer->state;
}

} // namespace lirano
