// The tunnel service's channel: hostile requests, one owner at a time, the owner's connection
// closing, no service at all; and the real lirano-tunnel process with a window-side client
// process killed outright.

#include "core/vpn/tunnel_protocol.h"
#include "vpn_world.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <csignal>
#else
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#endif

using namespace lirano;
using namespace lirano::test;

namespace {

const char kChildFlag[] = "--as-window-client";

std::string routingJson() {
  return R"({"bypass_russian_domains":false,"custom_bypass_domains":[],"blocked_domains":[],)"
         R"("ad_blocking":false,"strict_route":false,"excluded_processes":[],)"
         R"("included_processes":[]})";
}

std::string startLine(const QString &link, qint64 id = 1) {
  return R"({"cmd":"start","id":)" + std::to_string(id) + R"(,"link":")" + link.toStdString() +
         R"(","routing":)" + routingJson() + "}\n";
}

// A raw connection to the service, as any local program could open.
struct RawPeer {
  QLocalSocket socket;
  QByteArray received;

  explicit RawPeer(const QString &address) {
    QObject::connect(&socket, &QLocalSocket::readyRead, [this] { received += socket.readAll(); });
    socket.connectToServer(address);
    socket.waitForConnected(2000);
  }
  void send(const std::string &bytes) {
    socket.write(bytes.data(), qint64(bytes.size()));
    socket.flush();
  }
  // The lines received so far, parsed.
  QList<Json> lines() const {
    QList<Json> out;
    for (const QByteArray &l : received.split('\n'))
      if (!l.isEmpty())
        out << parseJson(l).value_or(Json());
    return out;
  }
  bool waitForLines(int n, int ms = 5000) {
    return QTest::qWaitFor([&] { return lines().size() >= n; }, ms);
  }
};

QString messageOf(const Json &j) {
  return j.contains("message") && j["message"].is_string()
             ? fromStd(j["message"].get<std::string>())
             : QString();
}

bool processAlive(qint64 pid) {
#ifdef Q_OS_UNIX
  return pid > 0 && ::kill(pid_t(pid), 0) == 0;
#else
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process)
    return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#endif
}

// The window side in a process of its own: connects to the service, starts the tunnel, says
// "started" on standard output and waits to be killed.
int runAsWindowClient(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  Clock &clock = Clock::system();
  TestEnv env;
  TunnelClient client(clock, *env.store, env.paths, tunnel::address());
  bool done = false;
  auto go = [&]() -> QCoro::Task<> {
    co_await client.start(testLink());
    done = true;
  };
  auto task = go();
  while (!done)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  std::printf("%s\n", client.isRunning() ? "started" : "failed");
  std::fflush(stdout);
  return QCoreApplication::exec();
}

// The real service, in the foreground as this user, with the stand-in engine on its search path.
struct ServiceProcess {
  QTemporaryDir dir;
  QProcess process;
  QString address;

  bool start() {
    QString program = qEnvironmentVariable("LIRANO_TEST_LIRANO_TUNNEL");
    if (program.isEmpty())
      return false;
    QDir(dir.path()).mkpath(QStringLiteral("bin"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
    // The service takes sing-box.exe from its own folder: a copy of both, side by side (the
    // DLLs come from PATH). The channel is a named pipe of this test's own.
    const QString copy = dir.filePath(QStringLiteral("bin/lirano-tunnel.exe"));
    if (!QFile::copy(program, copy) ||
        !placeProgram(fakeEngine(), dir.filePath(QStringLiteral("bin/sing-box.exe"))))
      return false;
    program = copy;
    address = QStringLiteral("LiranoTunnelTest-%1").arg(QCoreApplication::applicationPid());
#else
    if (!placeProgram(fakeEngine(), dir.filePath(QStringLiteral("bin/sing-box"))))
      return false;
    address = dir.filePath(QStringLiteral("tunnel.sock"));
    env.insert(QStringLiteral("PATH"),
               dir.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
#endif
    env.insert(QStringLiteral("LIRANO_TUNNEL_ADDRESS"), address);
    env.insert(QStringLiteral("LIRANO_TUNNEL_STATE_DIR"), dir.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("LIRANO_CONTROL_ADDRESS"),
               QStringLiteral("127.0.0.1:%1").arg(freePort()));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {QStringLiteral("--console")});
    if (!process.waitForStarted(5000))
      return false;
#ifdef Q_OS_WIN
    // A pipe has no file to wait for: the service is up once a connection goes through.
    return QTest::qWaitFor(
        [&] {
          QLocalSocket probe;
          probe.connectToServer(address);
          return probe.waitForConnected(100);
        },
        10000);
#else
    return QTest::qWaitFor([&] { return QFileInfo::exists(address); }, 10000);
#endif
  }
  ~ServiceProcess() {
    if (process.state() != QProcess::NotRunning) {
#ifdef Q_OS_WIN
      process.kill(); // a console program takes no WM_CLOSE
#else
      process.terminate();
      if (!process.waitForFinished(5000))
        process.kill();
#endif
      process.waitForFinished(2000);
    }
  }
  // The stand-in engines this service started (their configuration lies in its state folder).
  QList<qint64> engines() const {
    QList<qint64> pids;
#ifdef Q_OS_LINUX
    const QString marker = dir.filePath(QStringLiteral("state"));
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
      bool ok = false;
      const qint64 pid = entry.toLongLong(&ok);
      if (!ok)
        continue;
      QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
      if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(marker.toUtf8()))
        pids << pid;
    }
#elif defined(Q_OS_WIN)
    // No other process's command line to read: sing-box.exe children of this service.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
      return pids;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ParentProcessID == DWORD(process.processId()) &&
          QString::fromWCharArray(entry.szExeFile)
                  .compare(QStringLiteral("sing-box.exe"), Qt::CaseInsensitive) == 0 &&
          processAlive(entry.th32ProcessID))
        pids << entry.th32ProcessID;
    }
    CloseHandle(snapshot);
#endif
    return pids;
  }
};

// Runs a task on real time.
template <typename T> T runReal(QCoro::Task<T> task) {
  return runTask(std::move(task), nullptr, std::chrono::seconds(30));
}

} // namespace

class TestVpnTunnel : public QObject {
  Q_OBJECT
private slots:
  void init() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
  }

  // Whatever a local program sends, the service answers with a refusal or drops the line's
  // connection, starts nothing, and keeps serving.
  void hostileRequests_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // empty: the connection is only dropped
    const auto row = [](const char *name, const std::string &bytes, const QString &message) {
      QTest::newRow(name) << QByteArray::fromStdString(bytes) << message;
    };
    using namespace tunnel;
    row("malformed JSON", "{\"cmd\":\"start\",\n", text::notJson);
    row("not an object", "[1,2,3]\n", text::notObject);
    row("no id", "{\"cmd\":\"status\"}\n", text::badId);
    row("negative id", "{\"cmd\":\"status\",\"id\":-4}\n", text::badId);
    row("unknown command", "{\"cmd\":\"exec\",\"id\":1,\"program\":\"cmd.exe\"}\n",
        text::unknownCommand);
    row("extra field on stop", "{\"cmd\":\"stop\",\"id\":1,\"config\":\"x\"}\n",
        text::unknownField.arg(QStringLiteral("config")));
    row("configuration smuggled into a start",
        "{\"cmd\":\"start\",\"id\":1,\"link\":\"" + testLink().toStdString() +
            "\",\"routing\":" + routingJson() + ",\"config_path\":\"/tmp/x.json\"}\n",
        text::unknownField.arg(QStringLiteral("config_path")));
    row("link of the wrong type",
        "{\"cmd\":\"start\",\"id\":1,\"link\":7,\"routing\":" + routingJson() + "}\n",
        text::badField.arg(QStringLiteral("link")));
    row("routing flag of the wrong type",
        "{\"cmd\":\"start\",\"id\":1,\"link\":\"" + testLink().toStdString() +
            "\",\"routing\":{\"bypass_russian_domains\":\"yes\"}}\n",
        text::badField.arg(QStringLiteral("routing.bypass_russian_domains")));
    row("domain list with a number",
        "{\"cmd\":\"start\",\"id\":1,\"link\":\"" + testLink().toStdString() +
            "\",\"routing\":" + routingJson() + ",\"bypass_ru_list\":{\"domains\":[\"a.ru\",1]}}\n",
        text::badField.arg(QStringLiteral("bypass_ru_list")));
    row("link that does not parse", startLine(QStringLiteral("vless://no-user-part-here")),
        text::badLink);
    row("link with another scheme", startLine(QStringLiteral("https://example.com/")),
        text::badLink);
    row("oversized line", std::string(tunnel::kMaxRequestBytes + 16, 'a'), text::tooLong);
  }
  void hostileRequests() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    EngineFixture f;
    QVERIFY(f.installEngine());
    RawPeer peer(f.rig->address());
    QVERIFY(peer.socket.state() == QLocalSocket::ConnectedState);
    peer.send(bytes.toStdString());
    QVERIFY(peer.waitForLines(1, 20000));
    Json answer = peer.lines().first();
    QVERIFY(answer["ok"] == Json(false));
    QCOMPARE(messageOf(answer), message);

    // Nothing started, and the service still serves (a well-formed status on a new connection).
    QVERIFY(f.env.runner.spawns.empty());
    QVERIFY(!f.service->isActive());
    RawPeer next(f.rig->address());
    next.send("{\"cmd\":\"status\",\"id\":9}\n");
    QVERIFY(next.waitForLines(1));
    QVERIFY(next.lines().first()["reply"] == Json(9));
    QVERIFY(next.lines().first()["ok"] == Json(true));
  }

  void oneOwnerAtATime() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    QVERIFY(f.service->isRunning());
    QVERIFY(f.client->isRunning());

    // Another client (another user's window) may ask the state, nothing more.
    RawPeer other(f.rig->address());
    other.send(startLine(testLink(), 1));
    other.send("{\"cmd\":\"stop\",\"id\":2}\n{\"cmd\":\"stats\",\"id\":3}\n");
    other.send("{\"cmd\":\"status\",\"id\":4}\n");
    QVERIFY(other.waitForLines(4));
    for (int i = 0; i < 3; ++i) {
      QVERIFY(other.lines()[i]["ok"] == Json(false));
      QCOMPARE(messageOf(other.lines()[i]), tunnel::text::ownedByOther);
    }
    QVERIFY(other.lines()[3]["state"]["running"] == Json(true));
    QVERIFY(f.service->isRunning());
    QCOMPARE(f.env.runner.spawns.size(), std::size_t(1));
    // The other client hears none of the owner's events.
    QCOMPARE(other.lines().size(), 4);

    // Once the owner's connection closes the tunnel stops, and the other client may start.
    const auto pid = f.service->pid();
    QVERIFY(pid);
    f.rig->client.reset();
    f.client = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return !f.service->isActive(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return !processAlive(*pid); }, 10000));
    other.send(startLine(testLink(), 5));
    QVERIFY(other.waitForLines(5, 20000));
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const Json &l : other.lines())
            if (l.contains("reply") && l["reply"] == Json(5))
              return l["ok"] == Json(true);
          return false;
        },
        20000));
    QVERIFY(f.service->isRunning());
  }

  void connectionFloodLeavesTheOwnerServed() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (int i = 0; i < TunnelServer::kMaxConnections + 12; ++i)
      flood.push_back(std::make_unique<RawPeer>(f.rig->address()));
    QTest::qWait(100);
    QVERIFY(f.rig->server->connectionCount() <= TunnelServer::kMaxConnections);
    // The owner's channel still works.
    const TrafficStats stats = runTask(f.client->getTrafficStats(), &f.env.clock);
    QVERIFY(stats.connectedMs >= 0);
    QVERIFY(f.client->isRunning());
    flood.clear();
    QVERIFY(QTest::qWaitFor([&] { return f.rig->server->connectionCount() == 1; }, 5000));
    f.stop();
    QVERIFY(!f.service->isActive());
  }

  // The client goes away while its start runs: nothing is left running.
  void clientVanishesMidStart_data() {
    QTest::addColumn<QString>("after"); // what the client waits for before it goes
    QTest::newRow("right after sending") << QString();
    QTest::newRow("after starting") << QStringLiteral("starting");
    QTest::newRow("after the launch") << QStringLiteral("START: process started");
  }
  void clientVanishesMidStart() {
    QFETCH(QString, after);
    EngineFixture f;
    QVERIFY(f.installSilentEngine()); // never confirms: the start waits as long as it may
    std::optional<qint64> pid;
    {
      RawPeer peer(f.rig->address());
      peer.send(startLine(testLink()));
      if (!after.isEmpty())
        QVERIFY(QTest::qWaitFor([&] { return peer.received.contains(after.toUtf8()); }, 10000));
      pid = f.service->pid();
      peer.socket.abort();
    }
    // Virtual time runs on: the stop after the owner left has its own waits.
    auto untilIdle = [&]() -> QCoro::Task<bool> {
      for (int i = 0; i < 200 && f.service->isActive(); ++i)
        co_await f.env.clock.sleep(Millis(500));
      co_return !f.service->isActive();
    };
    QVERIFY(runTask(untilIdle(), &f.env.clock));
    if (pid)
      QVERIFY(QTest::qWaitFor([&] { return !processAlive(*pid); }, 10000));
    QVERIFY(!f.rig->server->hasOwner());
  }

  void noServiceSaysSoInRussian() {
    TestEnv env;
    QTemporaryDir dir;
    TunnelClient client(env.clock, *env.store, env.paths, dir.filePath(QStringLiteral("none")));
    QStringList events;
    QObject::connect(&client, &VpnEngine::statusEvent, [&](const QString &e) { events << e; });
    runTask(client.start(testLink()), &env.clock);
    QCOMPARE(events, QStringList{QStringLiteral("error:") + TunnelClient::kServiceMissing});
    QVERIFY(
        TunnelClient::kServiceMissing.startsWith(QStringLiteral("Служба ЛираноVPN не запущена.")));
    QVERIFY(!client.isActive());
    runTask(client.stop(), &env.clock); // nothing to stop, no error
    QCOMPARE(runTask(client.getTrafficStats(), &env.clock), TrafficStats{});
    QCOMPARE(runTask(client.status(), &env.clock), std::nullopt);
    QCOMPARE(events.size(), 1);
  }

  // The connection drops while a tunnel runs: the service stops it, the window hears it died.
  void droppedChannelIsATunnelThatDied() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    const auto pid = f.service->pid();
    QVERIFY(pid);
    f.events.clear();
    f.client->dropConnection();
    QCOMPARE(f.events, QStringList{QStringLiteral("health_dead")});
    QVERIFY(!f.client->isRunning());
    QVERIFY(QTest::qWaitFor([&] { return !f.service->isActive(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return !processAlive(*pid); }, 10000));
    // The next start connects again.
    f.start();
    QVERIFY(f.client->isRunning());
    f.stop();
  }

  // ---- the real service process ----

  void realServiceStartsAndStops() {
    ServiceProcess service;
    if (qEnvironmentVariable("LIRANO_TEST_LIRANO_TUNNEL").isEmpty())
      QSKIP("lirano-tunnel is not built");
    QVERIFY(service.start());
    TestEnv env;
    TunnelClient client(Clock::system(), *env.store, env.paths, service.address);
    QStringList events;
    QObject::connect(&client, &VpnEngine::statusEvent, [&](const QString &e) { events << e; });
    runReal(client.start(testLink()));
    QCOMPARE(events, (QStringList{"starting", "started"}));
    QVERIFY(client.isRunning());
#if defined(Q_OS_LINUX) || defined(Q_OS_WIN)
    QCOMPARE(service.engines().size(), 1);
#endif
    // Its configuration is in the service's own folder, readable by it alone (on Windows, the
    // folder's access list).
    const QFileInfo config(service.dir.filePath(QStringLiteral("state/sing-box-config.json")));
    QVERIFY(config.exists());
#ifndef Q_OS_WIN
    QCOMPARE(QFileInfo(config.absolutePath()).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
#endif
    // The health lines reached the window's own log.
    QVERIFY(healthLines(env).contains(QStringLiteral("START: begin")));
    runReal(client.stop());
    QCOMPARE(events, (QStringList{"starting", "started", "stopping", "stopped"}));
    QVERIFY(service.engines().isEmpty());
    QVERIFY(!QFileInfo::exists(config.filePath()));
  }

  void killedWindowStopsTheEngine() {
#if !defined(Q_OS_LINUX) && !defined(Q_OS_WIN)
    QSKIP("reads the process table");
#endif
    ServiceProcess service;
    if (qEnvironmentVariable("LIRANO_TEST_LIRANO_TUNNEL").isEmpty())
      QSKIP("lirano-tunnel is not built");
    QVERIFY(service.start());
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIRANO_TUNNEL_ADDRESS"), service.address);
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildFlag)});
    QVERIFY(window.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return window.canReadLine(); }, 20000));
    QCOMPARE(window.readLine().trimmed(), QByteArray("started"));
    const QList<qint64> engines = service.engines();
    QCOMPARE(engines.size(), 1);

    window.kill(); // SIGKILL: no goodbye from the window
    window.waitForFinished(5000);
    QElapsedTimer gone;
    gone.start();
    QVERIFY(QTest::qWaitFor([&] { return !processAlive(engines.first()); }, 10000));
    qInfo("engine ended %lld ms after the window was killed", qint64(gone.elapsed()));
    QVERIFY(service.engines().isEmpty());
    QCOMPARE(service.process.state(), QProcess::Running);
  }
};

int main(int argc, char **argv) {
  if (argc > 1 && qstrcmp(argv[1], kChildFlag) == 0)
    return runAsWindowClient(argc, argv);
  QCoreApplication app(argc, argv);
  TestVpnTunnel test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_vpn_tunnel.moc"
