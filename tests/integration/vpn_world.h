#pragma once

// Shared set-up of the VPN engine tests: the stand-in sing-box installed where the executable
// search finds it, a recording runner for the system commands that spawns for real, loopback
// ports for the control interface and the connectivity probe. The engine runs behind the tunnel
// service's server on a real local socket, and the tests drive it through the window's client.

#include "core/vpn/tunnel_client.h"
#include "core/vpn/tunnel_server.h"
#include "core/vpn/vpn_service_windows.h"
#include "support/free_port.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace lirano::test {

inline const QString kTestPublicKey = QStringLiteral("Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU");
// A REALITY link to a loopback server (no name lookup needed).
inline QString testLink() {
  return QStringLiteral("vless://0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b@127.0.0.1:443?"
                        "security=reality&sni=www.example.com&fp=chrome&pbk=%1&sid=ab12&type=tcp"
                        "#Test%20server")
      .arg(kTestPublicKey);
}

// A full path: under Wine the build's Unix path has no drive until it is made absolute.
inline QString fakeEngine() {
  const QString path = qEnvironmentVariable("LIRANO_TEST_FAKE_SING_BOX");
  return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// Answers each HTTP request with the next scripted status (204 once the script is used up), or
// accepts connections and never answers.
class ScriptedHttpServer : public QTcpServer {
public:
  QList<int> statuses;
  bool silent = false;
  int hits = 0;

  ScriptedHttpServer() {
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = nextPendingConnection()) {
        // Ended connections go, so a long run holds no more than the ones open.
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
          m_buffers.remove(socket);
          socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          m_buffers[socket] += socket->readAll();
          if (!m_buffers[socket].contains("\r\n\r\n") || silent)
            return;
          ++hits;
          const int status = statuses.isEmpty() ? 204 : statuses.takeFirst();
          socket->write(QStringLiteral("HTTP/1.1 %1 Status\r\nContent-Length: 0\r\nConnection: "
                                       "close\r\n\r\n")
                            .arg(status)
                            .toLatin1());
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString url() const {
    return QStringLiteral("http://127.0.0.1:%1/generate_204").arg(serverPort());
  }

private:
  QHash<QTcpSocket *, QByteArray> m_buffers;
};

// The health log without its time stamps.
inline QStringList healthLines(const TestEnv &env) {
  QFile f(env.paths.healthLogFile());
  if (!f.open(QIODevice::ReadOnly))
    return {};
  QStringList out;
  for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
    const qsizetype sep = line.indexOf(QLatin1String(": "), 20);
    out << (sep >= 0 ? line.mid(sep + 2) : line);
  }
  return out;
}

inline int countPrefixed(const QStringList &lines, const QString &prefix) {
  int n = 0;
  for (const QString &l : lines)
    n += l.startsWith(prefix) ? 1 : 0;
  return n;
}

// Lines between the client and the server are real I/O: while one is on its way the virtual clock
// holds still. A line that never arrives (its connection dropped) stops holding it after a
// second of real time.
class TunnelTransit : public QObject {
public:
  TunnelTransit(VirtualClock &clock, TunnelServer &server, TunnelClient &client) : m_clock(clock) {
    m_safety.setSingleShot(true);
    m_safety.setInterval(1000);
    connect(&m_safety, &QTimer::timeout, this, [this] {
      m_inFlight = 0;
      m_busy.release();
    });
    connect(&server, &TunnelServer::lineWritten, this, &TunnelTransit::sent);
    connect(&client, &TunnelClient::lineWritten, this, &TunnelTransit::sent);
    connect(&server, &TunnelServer::lineRead, this, &TunnelTransit::received);
    connect(&client, &TunnelClient::lineRead, this, &TunnelTransit::received);
  }
  int inFlight() const { return m_inFlight; }

private:
  void sent() {
    if (m_inFlight++ == 0)
      m_busy = m_clock.busy();
    m_safety.start();
  }
  void received() {
    if (m_inFlight > 0 && --m_inFlight == 0) {
      m_busy.release();
      m_safety.stop();
    }
  }
  VirtualClock &m_clock;
  int m_inFlight = 0;
  Clock::Busy m_busy;
  QTimer m_safety;
};

// The tunnel service in this process: the supervisor (`engine`, for the tests' inspection) behind
// a TunnelServer on a private socket, and the window's TunnelClient (`client`) in front of it.
// The supervisor writes no health log of its own: the client writes what it sends.
struct TunnelRig {
  TestEnv &env;
  QTemporaryDir socketDir;
  std::unique_ptr<VpnServiceWindows> engine;
  std::unique_ptr<TunnelServer> server;
  std::unique_ptr<TunnelClient> client;
  std::unique_ptr<TunnelTransit> transit;

  TunnelRig(TestEnv &testEnv, const BuildSettings &settings) : env(testEnv) {
    Paths servicePaths = env.paths;
    servicePaths.diagnosticLogDir.clear();
    engine = std::make_unique<VpnServiceWindows>(env.clock, *env.system, servicePaths, settings);
    server = std::make_unique<TunnelServer>(env.clock, *engine);
    QString error;
    if (!server->listen(address(), false, &error))
      qFatal("tunnel server: %s", qPrintable(error));
    client = newClient();
  }
  ~TunnelRig() {
    // Client first: the server stops what the closed connection owned.
    client.reset();
    transit.reset();
    server.reset();
    engine.reset();
  }
  QString address() const { return socketDir.filePath(QStringLiteral("tunnel.sock")); }
  // A further window-side client (the lines of the newest are accounted for).
  std::unique_ptr<TunnelClient> newClient() {
    auto c = std::make_unique<TunnelClient>(env.clock, *env.store, env.paths, address());
    transit = std::make_unique<TunnelTransit>(env.clock, *server, *c);
    return c;
  }
  // Hands the client to a controller; the rig keeps the server side.
  std::unique_ptr<TunnelClient> takeClient() { return client ? std::move(client) : newClient(); }
  // Lets lines on their way between client and server arrive.
  void settle() const {
    if (transit)
      (void)QTest::qWaitFor([&] { return transit->inFlight() == 0; }, 2000);
  }
};

// One engine over a private data folder, reached through the tunnel service's channel. System
// commands are recorded (Windows form by default: taskkill, netsh, where); sing-box itself is
// spawned for real. `service` is the supervisor behind the server (inspection); `client` is
// what the window uses.
struct EngineFixture {
  TestEnv env;
  QtProcessRunner realRunner{env.clock};
  ScriptedHttpServer probe;
  BuildSettings settings;
  std::unique_ptr<TunnelRig> rig;
  VpnServiceWindows *service = nullptr;
  TunnelClient *client = nullptr;
  QStringList events;
  bool m_silenced = false; // installSilentEngine's setting, undone at the end

  explicit EngineFixture(OsKind os = OsKind::Windows) : env(os) {
    env.runner.setSpawnDelegate(&realRunner);
    settings = BuildSettings::defaults();
    settings.controlAddress = QStringLiteral("127.0.0.1:%1").arg(freePort());
    settings.connectivityUrl = probe.url();
    rig = std::make_unique<TunnelRig>(env, settings);
    service = rig->engine.get();
    client = rig->client.get();
    QObject::connect(client, &VpnEngine::statusEvent, [this](const QString &e) { events << e; });
  }
  ~EngineFixture() {
    // Leaves no stand-in engine behind, whatever the test did.
    rig.reset();
    if (m_silenced)
      qunsetenv("LIRANO_FAKE_SING_BOX_NEVER_START");
  }

  QString enginePath() const {
    return env.paths.executableDir + u'/' + env.system->singBoxExecutable();
  }
  // The stand-in engine under the executable's name in the program's folder.
  bool installEngine() const { return placeProgram(fakeEngine(), enginePath()); }
  // The stand-in with its output discarded: it never says "started". Windows has no shell to
  // wrap it in, so there it is told not to say it (for this fixture's later starts too).
  bool installSilentEngine() {
    if (currentOs() == OsKind::Windows) {
      qputenv("LIRANO_FAKE_SING_BOX_NEVER_START", "1");
      m_silenced = true;
      return installEngine();
    }
    return installEngineScript(
        QStringLiteral("exec '%1' \"$@\" >/dev/null 2>&1\n").arg(fakeEngine()));
  }
  // A shell script in sing-box's place (POSIX only).
  bool installEngineScript(const QString &body) const {
    QFile::remove(enginePath());
    QFile f(enginePath());
    if (!f.open(QIODevice::WriteOnly))
      return false;
    f.write(("#!/bin/sh\n" + body).toUtf8());
    f.close();
    return f.setPermissions(f.permissions() | QFile::ExeOwner);
  }

  // Waits until the stand-in's control interface listens.
  bool waitForControlInterface() const {
    return QTest::qWaitFor(
        [&] { return health().filter(QStringLiteral("restful api listening")).size() == 1; },
        10000);
  }

  void start(const QString &link = testLink()) { runTask(client->start(link), &env.clock); }
  void stop() { runTask(client->stop(), &env.clock); }
  // Lets lines on their way between client and server arrive.
  void settle() { rig->settle(); }
  QStringList health() const { return healthLines(env); }
  QStringList commands() const { return env.runner.lines(); }
};

} // namespace lirano::test
