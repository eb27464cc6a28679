// The sing-box supervisor with the stand-in engine as a real child process and the system
// commands recorded.

#include "support/kill_process.h"
#include "support/wine.h"
#include "vpn_world.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace lirano;
using namespace lirano::test;

Q_DECLARE_METATYPE(lirano::OsKind)

namespace {

QString netshDisable(const QString &name) {
  return QStringLiteral("netsh interface set interface %1 admin=disable").arg(name);
}
const QString kFlushWin = QStringLiteral("netsh interface ip delete destinationcache");

QStringList g_console;
void captureConsole(QtMsgType, const QMessageLogContext &, const QString &msg) {
  g_console << msg;
}

Json readJsonFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return Json();
  return parseJson(file.readAll()).value_or(Json());
}

} // namespace

class TestVpnSupervisor : public QObject {
  Q_OBJECT
private slots:
  void init() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
  }

  void consecutiveInterfacesAndCleanups_data() {
    QTest::addColumn<OsKind>("os");
    QTest::addColumn<QString>("kill");
    QTest::addColumn<QString>("disable");
    QTest::addColumn<QString>("flush");
    QTest::newRow("windows") << OsKind::Windows << "taskkill /IM sing-box.exe /F"
                             << "netsh interface set interface %1 admin=disable" << kFlushWin;
    QTest::newRow("posix") << OsKind::Posix << "pkill -TERM -x sing-box"
                           << "ip link set %1 down"
                           << "ip route flush cache";
  }
  void consecutiveInterfacesAndCleanups() {
    QFETCH(OsKind, os);
    QFETCH(QString, kill);
    QFETCH(QString, disable);
    QFETCH(QString, flush);
    EngineFixture f(os);
    QVERIFY(f.installEngine());
    const int n = f.service->interfaceCounter();
    const QString first = VpnServiceWindows::interfaceName(n + 1);
    const QString second = VpnServiceWindows::interfaceName(n + 2);

    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    QVERIFY(f.service->isRunning());
    QCOMPARE(f.commands(), QStringList{kill});
    QVERIFY(f.health().contains("START: killing leftovers, new TUN=" + first));
    QVERIFY(f.health().contains("START: sing-box confirmed started via output"));

    // Launched with the written configuration, from the data folder.
    QCOMPARE(f.env.runner.spawns.size(), size_t(1));
    const SpawnSpec spawn = f.env.runner.spawns.front();
    QCOMPARE(spawn.arguments,
             (QStringList{"run", "-c", QDir::toNativeSeparators(f.service->configFilePath())}));
    QCOMPARE(spawn.workingDirectory, f.env.paths.appDataDir);
    QCOMPARE(QFileInfo(spawn.program).absoluteFilePath(),
             QFileInfo(f.enginePath()).absoluteFilePath());
    const Json config = readJsonFile(f.service->configFilePath());
    QCOMPARE(QString::fromStdString(config["inbounds"][0]["interface_name"]), first);

    // The old interface is disabled ten seconds after the start.
    f.env.clock.advance(Millis(9999));
    QCOMPARE(f.commands(), QStringList{kill});
    f.env.clock.advance(Millis(1));
    QCOMPARE(f.commands(), (QStringList{kill, disable.arg(VpnServiceWindows::interfaceName(n))}));
    QVERIFY(
        f.health().contains("CLEANUP: disabled old TUN " + VpnServiceWindows::interfaceName(n)));

    f.stop();
    QCOMPARE(f.events, (QStringList{"starting", "started", "stopping", "stopped"}));
    QVERIFY(!f.service->isRunning());
    QVERIFY(f.commands().contains(disable.arg(first)));
    QCOMPARE(f.commands().last(), flush);

    f.env.runner.calls.clear();
    f.events.clear();
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    QVERIFY(f.health().contains("START: killing leftovers, new TUN=" + second));
    f.env.clock.advance(Millis(10000));
    QCOMPARE(f.commands(), (QStringList{kill, disable.arg(first)}));
    f.stop();
    QVERIFY(f.commands().contains(disable.arg(second)));
    QCOMPARE(f.commands().last(), flush);
  }

  void startConfirmedBySingBoxStarted() {
    // The stand-in's lines carry colour codes; "sing-box started" comes last.
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    QVERIFY(f.health().contains("START: sing-box confirmed started via output"));
    QVERIFY(countPrefixed(f.health(), "sing-box err: ") >= 1);
    f.stop();
  }

  void startedAfterTenSecondsWithoutConfirmation() {
    EngineFixture f;
    QVERIFY(f.installSilentEngine());
    auto task = f.client->start(testLink());
    QVERIFY(QTest::qWaitFor([&] { return f.service->hasProcess(); }, 10000));
    pump(100);
    f.env.clock.advance(Millis(9999));
    QCOMPARE(f.events, QStringList{"starting"});
    f.env.clock.advance(Millis(1));
    QVERIFY(QTest::qWaitFor([&] { return f.events.size() == 2; }, 5000));
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    QVERIFY(
        f.health().contains("START: timeout waiting for started confirmation, proceeding anyway"));
    runTask(std::move(task), &f.env.clock);
    f.stop();
    QCOMPARE(f.events.mid(2), (QStringList{"stopping", "stopped"}));
  }

  // Mended: a sing-box that ends before it says it started (a refused configuration, an
  // interface it cannot make) is a failed start at once, with its exit code, instead of
  // "started" ten seconds later and a dead tunnel right after.
  void exitBeforeStartIsAFailedStart() {
    EngineFixture f;
#ifdef Q_OS_WIN
    // No shell there: the stand-in itself ends with code 3 before it says it started.
    const QList<QByteArray> modes{"LIRANO_FAKE_SING_BOX_NEVER_START",
                                  "LIRANO_FAKE_SING_BOX_EXIT_AFTER_MS",
                                  "LIRANO_FAKE_SING_BOX_EXIT_CODE"};
    qputenv(modes[0], "1");
    qputenv(modes[1], "0");
    qputenv(modes[2], "3");
    QVERIFY(f.installEngine());
    f.start();
    for (const auto &mode : modes)
      qunsetenv(mode);
#else
    QVERIFY(f.installEngineScript(
        QStringLiteral("echo 'FATAL[0000] start service: configure tun: permission denied' >&2\n"
                       "exit 3\n")));
    f.start();
#endif
    QCOMPARE(f.events, (QStringList{"starting", "error:sing-box exited with code 3"}));
    QVERIFY(!f.service->isRunning());
    QVERIFY(!f.service->hasProcess());
    QVERIFY(f.health().contains("START: sing-box exited before starting, code=3"));
    f.env.clock.advance(Millis(60000));
    pump(50);
    QVERIFY(!f.events.contains("health_dead"));

    // Nothing runs, so the next start is accepted.
    QFile::remove(f.enginePath());
    QVERIFY(f.installEngine());
    f.events.clear();
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    f.stop();
  }

  // A stop while the start still waits for its confirmation ends that start quietly: the
  // process ending on the stop's request is no failed start.
  void stopDuringConfirmationIsNoFailure() {
    EngineFixture f;
    QVERIFY(f.installSilentEngine());
    auto starting = f.client->start(testLink());
    QVERIFY(QTest::qWaitFor([&] { return f.service->hasProcess(); }, 10000));
    pump(100);
    f.stop();
    runTask(std::move(starting), &f.env.clock);
    QCOMPARE(f.events, (QStringList{"starting", "stopping", "stopped"}));
    QVERIFY(f.health().contains("START: stopped before confirmation"));
    QVERIFY(!f.service->isRunning());
  }

  // Mended: sing-box says "pre-started" before it opens its control address and interface; a
  // start that then fails there is a failed start, not "started" followed by a dead tunnel.
  void preStartedAloneConfirmsNothing() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    qputenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND", "1");
    f.start();
    qunsetenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND");
    QCOMPARE(f.events, (QStringList{"starting", "error:sing-box exited with code 1"}));
    QVERIFY(!f.service->isRunning());
    QVERIFY(f.health().filter("pre-started").size() == 1);
  }

  // Mended: a stop while a start has not launched sing-box yet (leftover kill, name lookup,
  // executable search) used to find no process, after which the start launched it anyway. The
  // stop now ends that start: no launch, no "started", nothing running.
  void stopBeforeLaunchCancelsTheStart() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    bool startingBeforeLaunch = false;
    QObject::connect(f.service, &VpnServiceWindows::statusEvent, [&](const QString &e) {
      if (e == QLatin1String("starting"))
        startingBeforeLaunch =
            !f.service->hasProcess() && f.service->isStarting() && f.service->isActive();
    });
    // Both requests reach the service before the start can launch anything.
    auto starting = f.client->start(testLink());
    auto stopping = f.client->stop();
    runTask(std::move(stopping), &f.env.clock);
    runTask(std::move(starting), &f.env.clock);
    QVERIFY(startingBeforeLaunch);
    pump(100);
    QCOMPARE(f.events, QStringList{"starting"});
    QVERIFY(!f.service->isRunning());
    QVERIFY(!f.service->hasProcess());
    QVERIFY(!f.service->isActive());
    QVERIFY(f.health().contains("START: cancelled before launch"));

    // The next start is not held back by the cancelled one.
    f.start();
    QCOMPARE(f.events.mid(1), (QStringList{"starting", "started"}));
    f.stop();
  }

  void unparsableLinkAfterLeftoverKill() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    QStringList commandsAtError;
    QStringList supervisorEvents;
    QObject::connect(f.service, &VpnServiceWindows::statusEvent, [&](const QString &e) {
      supervisorEvents << e;
      if (e.startsWith("error:"))
        commandsAtError = f.commands();
    });
    // The supervisor itself: leftovers are killed before the link is read.
    runTask(f.service->start(QStringLiteral("vless://no-user-part-here")), &f.env.clock);
    QCOMPARE(supervisorEvents, (QStringList{"starting", "error:Failed to parse VLESS URI"}));
    QCOMPARE(commandsAtError, QStringList{"taskkill /IM sing-box.exe /F"});
    QVERIFY(f.env.runner.spawns.empty());
    QVERIFY(!f.service->isRunning());
    QVERIFY(!QFileInfo::exists(f.service->configFilePath()));

    // Through the service's channel the link is refused before anything happens.
    f.env.runner.calls.clear();
    f.start(QStringLiteral("vless://no-user-part-here"));
    QCOMPARE(f.events, (QStringList{"error:Failed to parse VLESS URI"}));
    QVERIFY(f.commands().isEmpty());
    QVERIFY(f.env.runner.spawns.empty());
    QVERIFY(!f.client->isActive());
  }

  // A listener that stops inside "starting" (a sign-out does) stops this very start.
  void stopInsideStartingEventLaunchesNothing() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    QStringList lines;
    QObject::connect(f.service, &VpnEngine::healthLine, [&](const QString &l) { lines << l; });
    QObject::connect(f.service, &VpnServiceWindows::statusEvent, [&](const QString &e) {
      if (e == QLatin1String("starting"))
        f.service->stop();
    });
    runTask(f.service->start(testLink()), &f.env.clock);
    QVERIFY(f.env.runner.spawns.empty());
    QVERIFY(!f.service->isActive());
    QVERIFY(!f.service->pid());
    QVERIFY(lines.contains(QStringLiteral("START: cancelled before launch")));
  }

  void missingExecutable_data() {
    QTest::addColumn<OsKind>("os");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("windows: where fails")
        << OsKind::Windows << QStringList{"taskkill /IM sing-box.exe /F", "where sing-box"};
    QTest::newRow("posix: nothing on the search path")
        << OsKind::Posix << QStringList{"pkill -TERM -x sing-box"};
  }
  void missingExecutable() {
    QFETCH(OsKind, os);
    QFETCH(QStringList, commands);
    EngineFixture f(os);
    ProcessResult whereFails;
    whereFails.started = true;
    whereFails.exitCode = 1;
    f.env.runner.setResult("where", whereFails);
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "error:sing-box.exe not found"}));
    QCOMPARE(f.commands(), commands);
    QVERIFY(f.health().contains("START: sing-box.exe not found!"));
    QVERIFY(!f.service->isRunning());
    // The configuration was written before the search.
    QVERIFY(QFileInfo::exists(f.service->configFilePath()));
  }

  // An engine planted in the data folder or next to the current directory is never run; the
  // program's own folder is.
  void engineOnlyFromTheProgramsFolder() {
    EngineFixture f;
    ProcessResult whereFails;
    whereFails.started = true;
    whereFails.exitCode = 1;
    f.env.runner.setResult("where", whereFails);
    const QString exe = f.env.system->singBoxExecutable();
    QTemporaryDir cwd;
    const QString before = QDir::currentPath();
    QVERIFY(QDir(cwd.path()).mkpath("assets/windows"));
    QVERIFY(QDir(cwd.path()).mkpath("windows/sing-box-1.13.11-windows-amd64"));
    for (const QString &planted : {f.env.paths.appDataDir + u'/' + exe, cwd.filePath(exe),
                                   cwd.filePath("assets/windows/" + exe),
                                   cwd.filePath("windows/sing-box-1.13.11-windows-amd64/" + exe)})
      QVERIFY(placeProgram(fakeEngine(), planted));
    QVERIFY(QDir::setCurrent(cwd.path()));
    f.start();
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(f.events, (QStringList{"starting", "error:sing-box.exe not found"}));
    QVERIFY(f.env.runner.spawns.empty());

    f.events.clear();
    QVERIFY(f.installEngine());
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    QCOMPARE(f.env.runner.spawns.front().program, QDir::toNativeSeparators(f.enginePath()));
    f.stop();
  }

  void whereAnswerIsUsed() {
    EngineFixture f;
    ProcessResult where;
    where.started = true;
    where.exitCode = 0;
    where.stdOut =
        (QDir::toNativeSeparators(fakeEngine()) + "\r\nC:\\other\\sing-box.exe\r\n").toUtf8();
    f.env.runner.setResult("where", where);
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    QCOMPARE(f.env.runner.spawns.front().program, QDir::toNativeSeparators(fakeEngine()));
    f.stop();
  }

  void launchFailureLeavesSupervisorIdle() {
    EngineFixture f;
    // A file that exists but cannot be run.
    QFile bogus(f.enginePath());
    QVERIFY(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a program");
    bogus.close();
    f.start();
    QCOMPARE(f.events.size(), 2);
    QCOMPARE(f.events[0], "starting");
    QVERIFY2(f.events[1].startsWith("error:") && f.events[1].size() > 6, qPrintable(f.events[1]));
    QVERIFY(!f.service->isRunning());
    QVERIFY(!f.service->hasProcess());

    // The next start is not refused as "already running".
    QVERIFY(QFile::remove(f.enginePath()));
    QVERIFY(f.installEngine());
    f.events.clear();
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    f.stop();
  }

  void secondStartWhileRunningIsRefused() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    f.start();
    QCOMPARE(f.events, (QStringList{"starting", "started"}));
    QVERIFY(f.health().contains("START: already running, skipping"));
    QCOMPARE(f.env.runner.spawns.size(), size_t(1));
    f.stop();
  }

  void stopWhenNothingRuns() {
    EngineFixture f;
    const QString current = f.service->currentInterfaceName();
    f.stop();
    QVERIFY(f.events.isEmpty());
    QCOMPARE(f.commands(), (QStringList{netshDisable(current), kFlushWin}));
    QVERIFY(f.health().contains("STOP: begin, isRunning=false, pid=null"));
    QVERIFY(f.health().contains("CLEANUP-IMMEDIATE: disabled TUN " + current));
  }

  void userStopIsNormalShutdown() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    g_console.clear();
    const auto previous = qInstallMessageHandler(captureConsole);
    f.start();
#ifndef Q_OS_WIN
    // The configuration holds the key's uuid: the user's alone, and gone once the engine is.
    QCOMPARE(QFile::permissions(f.service->configFilePath()) & QFile::Permissions(0x7077),
             QFile::ReadOwner | QFile::WriteOwner);
#endif
    f.stop();
    QVERIFY(!QFileInfo::exists(f.service->configFilePath()));
    qInstallMessageHandler(previous);
    LIRANO_SKIP_UNDER_WINE(LIRANO_WINE_NO_CTRL_BREAK);
    QVERIFY(QTest::qWaitFor(
        [&] { return f.health().contains("Already stopped (normal shutdown), ignoring"); }, 5000));
    // A late monitor start and its ticks do nothing for a stopped tunnel.
    f.env.clock.advance(Millis(120000));
    pump(50);
    QCOMPARE(f.events, (QStringList{"starting", "started", "stopping", "stopped"}));
    QVERIFY(f.health().contains("STOP: graceful exit"));
    QCOMPARE(f.probe.hits, 0);

    // Neither log nor console carries the link or its secrets (user id, REALITY key).
    const QString logs = f.health().join(u'\n') + g_console.join(u'\n');
    QVERIFY(!logs.isEmpty());
    for (const QString &secret :
         {QStringLiteral("0b8f2e34-1c2d"), kTestPublicKey, QStringLiteral("vless://")})
      QVERIFY2(!logs.contains(secret), qPrintable(secret));
  }

  void processIgnoringTerminationIsForceKilled() {
    LIRANO_SKIP_UNDER_WINE(LIRANO_WINE_NO_CTRL_BREAK);
    EngineFixture f;
    QVERIFY(f.installEngine());
    qputenv("LIRANO_FAKE_SING_BOX_IGNORE_TERM", "1");
    f.start();
    qunsetenv("LIRANO_FAKE_SING_BOX_IGNORE_TERM");
    const qint64 pid = *f.service->pid();

    auto stopping = f.client->stop();
    QVERIFY(QTest::qWaitFor([&] { return f.events.contains("stopping"); }, 5000));
    pump(300);
    f.env.clock.advance(Millis(2999));
    pump(50);
    QVERIFY(!f.events.contains("stopped"));
    f.env.clock.advance(Millis(1));
    runTask(std::move(stopping), &f.env.clock);
    QCOMPARE(f.events, (QStringList{"starting", "started", "stopping", "stopped"}));
    QVERIFY(f.commands().contains(QStringLiteral("taskkill /PID %1 /F").arg(pid)));
    QVERIFY(f.health().contains("STOP: graceful timeout, force-killing"));
  }

  void outsideKillGivesOneHealthDead() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    const QString tun = f.service->currentInterfaceName();
    QVERIFY(killProcess(*f.service->pid()));
    QVERIFY(QTest::qWaitFor([&] { return f.events.contains("health_dead"); }, 10000));
    QVERIFY(!f.service->isRunning());

    const QStringList lines = f.health();
    const qsizetype exited =
        lines.indexOf(QRegularExpression("^sing-box exited code=.*, isRunning=true$"));
    QVERIFY(exited >= 0);
    QCOMPARE(lines.mid(exited + 1, 2), (QStringList{"CLEANUP-IMMEDIATE: disabled TUN " + tun,
                                                    "Sending health_dead (abnormal exit)"}));

    // Neither the monitor nor a later stop reports the death again.
    f.env.clock.advance(Millis(150000));
    pump(50);
    f.stop();
    QCOMPARE(f.events.count("health_dead"), 1);
    QCOMPARE(f.events, (QStringList{"starting", "started", "health_dead", "stopping", "stopped"}));
    QVERIFY(f.health().contains("STOP: graceful exit"));
  }
};

QTEST_GUILESS_MAIN(TestVpnSupervisor)
#include "tst_vpn_supervisor.moc"
