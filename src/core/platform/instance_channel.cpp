#include "core/platform/instance_channel.h"

#include <QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lirano {

namespace {

constexpr int kMaxRequestBytes = 64 * 1024; // a request is a short command
constexpr int kHandOffAttempts = 20;        // an instance that is still starting gets ~5 s
constexpr int kHandOffPauseMs = 250;

QString folderHash(const QString &folder) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16));
}

// One request and its answer over a connected socket, blocking (the start-up hand-off only).
bool sendBlocking(QLocalSocket &socket, const Json &request) {
  socket.write(encodeChannelLine(request));
  if (!socket.waitForBytesWritten(2000))
    return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(3000))
      return false;
  return true;
}

} // namespace

QByteArray encodeChannelLine(const Json &message) {
  // An answer may carry outside text (an error's words): a byte that is not UTF-8 must not
  // throw here, where nothing catches it.
  return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)) +
         '\n';
}

std::optional<Json> decodeChannelLine(const QByteArray &line) {
  auto parsed = parseJson(line.trimmed());
  if (!parsed || !parsed->is_object())
    return std::nullopt;
  return parsed;
}

QString instanceChannelName(const Paths &paths, OsKind os) {
  const QString id = folderHash(paths.appDataDir);
  if (os == OsKind::Windows)
    return QStringLiteral("LiranoVPN-%1").arg(id);
  // The runtime folder is the user's own (mode 0700); without one the data folder serves.
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists())
    dir = paths.appDataDir;
  return QDir(dir).filePath(QStringLiteral("lirano-vpn-%1.sock").arg(id));
}

QString instanceLockFile(const Paths &paths) {
  return QDir(paths.appDataDir).filePath(QStringLiteral("lirano-vpn.lock"));
}

InstanceChannel::InstanceChannel(QString channelName, QString lockFile, QObject *parent)
    : QObject(parent), m_name(std::move(channelName)), m_lockPath(lockFile), m_lock(lockFile) {
  // Only a dead holder makes the lock stale, never its age: the program runs for days.
  m_lock.setStaleLockTime(0);
}

InstanceChannel::~InstanceChannel() {
  if (m_server)
    m_server->close();
}

bool InstanceChannel::isListening() const {
  return m_server && m_server->isListening();
}

InstanceChannel::Claim InstanceChannel::claim(const Json &handOff) {
  for (int attempt = 0; attempt < kHandOffAttempts; ++attempt) {
    // tryLock takes over a lock whose holder no longer runs (a crash).
    if (m_lock.tryLock(0)) {
      // Like every file in the data folder: the owner's alone.
      QFile::setPermissions(m_lockPath, QFile::ReadOwner | QFile::WriteOwner);
      // A socket file left by a crashed holder would make listen() fail.
      QLocalServer::removeServer(m_name);
      m_server = new QLocalServer(this);
      m_server->setSocketOptions(QLocalServer::UserAccessOption);
      connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::onConnection);
      if (!m_server->listen(m_name))
        qWarning("instance channel: cannot listen on %s: %s", qPrintable(m_name),
                 qPrintable(m_server->errorString()));
      return Claim::primary;
    }
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (socket.waitForConnected(1000) && sendBlocking(socket, handOff))
      return Claim::handedOff;
    // The holder is starting (not listening yet) or just ending: try again shortly.
    QThread::msleep(kHandOffPauseMs);
  }
  return Claim::unreachable;
}

void InstanceChannel::onConnection() {
  while (QLocalSocket *socket = m_server->nextPendingConnection()) {
    if (!peerIsSameUser(socket)) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    serve(socket);
  }
}

bool InstanceChannel::peerIsSameUser(QLocalSocket *socket) const {
#ifdef Q_OS_LINUX
  // The socket's mode already keeps other users out; the peer's credentials confirm it.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == getuid();
#else
  // Windows: the pipe's access list admits the current user only (UserAccessOption).
  Q_UNUSED(socket);
  return true;
#endif
}

QCoro::Task<> InstanceChannel::serve(QLocalSocket *socket) {
  QPointer<QLocalSocket> alive(socket);
  QPointer<InstanceChannel> self(this);
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  Json answer;
  try {
    const QByteArray request = co_await qCoro(socket).readLine(kMaxRequestBytes, Millis(5000));
    if (!alive || !self)
      co_return;
    const auto parsed = decodeChannelLine(request);
    if (!parsed)
      answer = Json{{"ok", false}, {"message", "malformed request"}};
    else if (!m_handler)
      answer = Json{{"ok", false}, {"message", "Программа ещё запускается. Повторите позже."}};
    else
      answer = co_await m_handler(*parsed);
  } catch (const std::exception &e) {
    answer = Json{{"ok", false}, {"message", e.what()}};
  }
  if (!alive)
    co_return;
  alive->write(encodeChannelLine(answer));
  alive->flush();
  alive->disconnectFromServer();
}

QCoro::Task<std::optional<Json>> askRunningInstance(QString channelName, Json request,
                                                    Millis limit) {
  QLocalSocket socket;
  if (!co_await qCoro(socket).connectToServer(channelName, QIODevice::ReadWrite, Millis(2000)))
    co_return std::nullopt;
  socket.write(encodeChannelLine(request));
  QElapsedTimer elapsed;
  elapsed.start();
  QByteArray answer;
  while (!answer.endsWith('\n')) {
    const Millis left = limit - Millis(elapsed.elapsed());
    if (left <= Millis(0))
      co_return std::nullopt;
    if (!socket.bytesAvailable() && !co_await qCoro(socket).waitForReadyRead(left))
      break;
    answer += socket.readAll();
  }
  co_return decodeChannelLine(answer);
}

} // namespace lirano
