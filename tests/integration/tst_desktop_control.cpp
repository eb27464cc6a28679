// Desktop life against real parts: lirano-cli status / connect / disconnect over the control
// channel of a running program (the connection controller with the stand-in engine and the
// devserver), connect on start, and the restart after a wake-up or a network change.
#include "core/platform/instance_channel.h"
#include "core/platform/power_events.h"
#include "features/context/control_service.h"
#include "features/context/startup_connect.h"
#include "features/desktop/desktop_keys.h"
#include "features/home/resume_watcher.h"
#include "home_world.h"
#include "support/check.h"

#include <QCoroSignal>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;
using namespace lirano::test;

namespace {

struct CliResult {
  // Stays -1 until a real exit code is filled in, so a default result cannot pass for success (0).
  int code = -1;
  QString out;
  QString err;
};

// The program's side: the controller of HomeWorld behind the channel.
struct ProgramWorld : HomeWorld {
  // Copied into the answer to each request, so a test may change it before or after listen().
  AuthState auth;
  bool windowShown = false;
  // Declared before the channel, whose handler uses it, so the channel is destroyed first.
  std::unique_ptr<ControlService> control;
  std::unique_ptr<InstanceChannel> channel;

  // Puts the control service behind a channel claimed as the primary instance. The callbacks read
  // the home controller at the time of each request, so it may be created later, replaced, or be
  // absent altogether. Callers wrap the call in QVERIFY, because without the claim the command
  // line would have nobody to talk to.
  [[nodiscard]] bool listen() {
    control = std::make_unique<ControlService>(ControlDeps{
        [this] { return std::optional<AuthState>(auth); }, [this] { return home.get(); },
        [this] { return home.get(); }, [this] { windowShown = true; }});
    channel = std::make_unique<InstanceChannel>(instanceChannelName(env.paths),
                                                instanceLockFile(env.paths));
    COMPARE_OR_FALSE(channel->claim(Json::object()), InstanceChannel::Claim::primary);
    // Set after the claim has succeeded; from here on, requests from the channel go to the control
    // service.
    channel->setHandler([this](Json r) { return control->handle(std::move(r)); });
    return true;
  }

  // Signs in on the server side first, then builds the matching local session state. Both take the
  // same bound flag, so the server and the program agree on whether this computer is bound.
  void signedIn(bool bound) {
    signInAndBind(bound);
    auth = AuthState::with(AuthStatus::authenticated, user, bound);
  }

  // Runs lirano-cli as a real process and collects its exit code and both outputs. It is a
  // coroutine because the program's side answers from this same event loop: a blocking wait for
  // the process would keep the request from being answered. The arguments are taken by value,
  // since they have to live in the coroutine's frame.
  QCoro::Task<CliResult> cliTask(QStringList args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Points the child at this world's data directory. The rest of the environment is inherited,
    // including the runtime directory set in initTestCase().
    e.insert(QStringLiteral("LIRANO_DATA_DIR"), env.paths.appDataDir);
    p.setProcessEnvironment(e);
    p.start(qEnvironmentVariable("LIRANO_TEST_LIRANO_CLI"), args);
    // The signal itself, not QCoroProcess::waitForFinished: that coroutine lives in the QCoro
    // library, built by another compiler than a Clang build of the tests, and crashed there.
    co_await qCoro(&p, &QProcess::finished, Millis(90000));
    co_return CliResult{p.exitCode(), consoleLines(p.readAllStandardOutput()),
                        consoleLines(p.readAllStandardError())};
  }
  // The outer limit of 120 s is longer than the 90 s allowed for the process, so the inner wait
  // gives up first.
  CliResult cli(const QString &command) {
    return runTask(cliTask({command}), &env.clock, std::chrono::seconds(120));
  }
};

} // namespace

class TestDesktopControl : public QObject {
  Q_OBJECT

  QTemporaryDir m_runtime;

private slots:
  // A skip here skips all tests of the class, not just this step. The runtime directory is a
  // member, so it exists for as long as the variable that names it is needed by the tests.
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("LIRANO_TEST_LIRANO_CLI"))
      QSKIP("lirano-cli is not built");
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
  }
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  // ---- lirano-cli against the running program ----

  void noProgramRunning() {
    // listen() is not called, so no instance answers on this world's channel. Each command then
    // ends with code 3 and writes its message to the error output.
    ProgramWorld w;
    for (const char *command : {"status", "connect", "disconnect"}) {
      const CliResult r = w.cli(QString::fromLatin1(command));
      QCOMPARE(r.code, 3);
      // "status" also tells whether the tunnel service runs (none does here).
      const QString service = QStringLiteral("Служба:         ") + TunnelClient::kServiceMissing;
      QCOMPARE(r.err, QStringLiteral("ЛираноVPN не запущен.\n") +
                          (QLatin1String(command) == QLatin1String("status") ? service + u'\n'
                                                                             : QString()));
    }
  }

  // Being signed out is a state to report, not an error, so "status" returns 0. "connect" is
  // refused with code 1, and "disconnect" succeeds because there is nothing left to stop.
  void signedOut() {
    ProgramWorld w;
    w.auth = AuthState::with(AuthStatus::unauthenticated, std::nullopt, false);
    w.createHome();
    QVERIFY(w.listen());
    CliResult r = w.cli(QStringLiteral("status"));
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Вход выполнен:  нет\n")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("Устройство:     не привязано\n")));
    QVERIFY(r.out.contains(QStringLiteral("Состояние:      отключено\n")));
    r = w.cli(QStringLiteral("connect"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("Войдите в аккаунт в окне ЛираноVPN.\n"));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    r = w.cli(QStringLiteral("disconnect"));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("VPN уже отключён.\n"));
  }

  void notBoundIsRefusedWithTheProgramsMessage() {
    ProgramWorld w;
    // With the engine installed, the missing binding is what stands in the way of the connection.
    QVERIFY(w.installEngine());
    w.signedIn(false);
    w.createHome();
    QVERIFY(w.listen());
    const CliResult r = w.cli(QStringLiteral("connect"));
    QCOMPARE(r.code, 1);
    // The expected text is read from the controller's own state, so the command line must pass
    // that message on unchanged.
    QCOMPARE(r.err, *w.state().errorMessage + u'\n');
    QVERIFY(w.state().vpnStatus != VpnStatus::connected);
  }

  // One world goes through the whole cycle, and each step needs the state left by the one before:
  // the repeated connect needs a running tunnel, and the status lines with region, duration and
  // traffic need a connection that has lasted a while.
  void connectStatusDisconnect() {
    ProgramWorld w;
    QVERIFY(w.installEngine());
    w.signedIn(true);
    w.createHome();
    QVERIFY(w.listen());

    CliResult r = w.cli(QStringLiteral("connect"));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("VPN подключён.\n"));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.engine->isRunning(), true);

    // Connecting again is not an error: the code is still 0 and just the wording differs.
    r = w.cli(QStringLiteral("connect"));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("VPN уже подключён.\n"));

    w.wait(Millis(3000)); // some traffic and duration
    r = w.cli(QStringLiteral("status"));
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Вход выполнен:  да (ivan)\n")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("Устройство:     привязано\n")));
    QVERIFY(r.out.contains(QStringLiteral("Состояние:      подключено\n")));
    QVERIFY(r.out.contains(QStringLiteral("Регион:         ")));
    QVERIFY(r.out.contains(QStringLiteral("nl")));
    // A dash stands for a missing server, so this checks that one is named.
    QVERIFY(!r.out.contains(QStringLiteral("Сервер:         —")));
    QVERIFY(r.out.contains(QStringLiteral("Резервный:      нет\n")));
    // The digits depend on timing, so just the shape is checked, such as 00:00:03.
    QVERIFY(QRegularExpression(QStringLiteral("Длительность:   \\d\\d:\\d\\d:\\d\\d\n"))
                .match(r.out)
                .hasMatch());
    QVERIFY(r.out.contains(QStringLiteral("Трафик:         ↑ ")));
    // The connection link must not leak into the status text.
    QVERIFY(!r.out.contains(QStringLiteral("vless://")));

    r = w.cli(QStringLiteral("disconnect"));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("VPN отключён.\n"));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.engine->isRunning());
    r = w.cli(QStringLiteral("status"));
    QVERIFY(r.out.contains(QStringLiteral("Состояние:      отключено\n")));
  }

  // No home controller is created here, so the request has to be handled while the callbacks
  // return null for it. The channel is asked directly, without the command line program.
  void activateShowsTheWindow() {
    ProgramWorld w;
    QVERIFY(w.listen());
    const auto answer =
        w.run(askRunningInstance(instanceChannelName(w.env.paths), Json{{"command", "activate"}}));
    QVERIFY(answer);
    QVERIFY(w.windowShown);
  }

  // ---- connect on start ----

  void connectOnStartOnlyWhenBoundWithAKey() {
    {
      // Bound, key cached by a connection of an earlier run, asked for: connects.
      ProgramWorld w;
      QVERIFY(w.installEngine());
      w.signedIn(true);
      w.createHome();
      // This connection leaves the cached key that connect on start needs; the toggle then
      // disconnects, so the later check cannot pass on the old connection.
      w.connect();
      w.run(w.home->toggle());
      QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
      w.home.reset(); // the next run
      w.createHome();
      w.env.store->setBool(keys::connectOnStart, true);
      QVERIFY(w.run(connectOnStartIfWanted(*w.env.store, *w.env.secure, w.auth,
                                           [&] { return w.home.get(); })));
      QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    }
    {
      // The same, not asked for.
      ProgramWorld w;
      QVERIFY(w.installEngine());
      w.signedIn(true);
      w.createHome();
      w.connect();
      // A key is cached here just as above; the one difference is that the setting is left unset.
      w.run(w.home->toggle());
      QVERIFY(!w.run(connectOnStartIfWanted(*w.env.store, *w.env.secure, w.auth,
                                            [&] { return w.home.get(); })));
      QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    }
    {
      // Signed in and bound, but no key cached yet: nothing (the controller is not even made).
      ProgramWorld w;
      w.signedIn(true);
      w.env.store->setBool(keys::connectOnStart, true);
      // Counts calls of the callback that supplies the controller. Zero proves that the decision
      // was made from the stored values before a controller was asked for.
      int made = 0;
      QVERIFY(!w.run(connectOnStartIfWanted(*w.env.store, *w.env.secure, w.auth, [&] {
        ++made;
        return w.home.get();
      })));
      QCOMPARE(made, 0);
    }
    {
      // Not bound: nothing.
      ProgramWorld w;
      QVERIFY(w.installEngine());
      w.signedIn(false);
      w.createHome();
      w.env.store->setBool(keys::connectOnStart, true);
      QVERIFY(!w.run(connectOnStartIfWanted(*w.env.store, *w.env.secure, w.auth,
                                            [&] { return w.home.get(); })));
      QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    }
  }

  // ---- after sleep and network changes ----

  void resumeAndNetworkReturnRestartTheEngineOnce() {
    // Follows the number of engine starts through the test: 0 while disconnected, 1 after
    // connecting, 2 after the restart, and still 2 at the end. The 60 s waits give a late extra
    // restart time to show itself.
    ProgramWorld w;
    QVERIFY(w.installEngine());
    w.signedIn(true);
    w.createHome();
    PowerEvents power;
    NetworkReachability network;
    // The first callback tells whether a connection is wanted, the second starts the restart
    // without waiting for it. The watcher is declared after everything it uses, so it is destroyed
    // first.
    ResumeWatcher watcher(
        w.env.clock, [&] { return w.home->meantToBeConnected(); },
        [&] { w.home->restartAfterResume(); });
    watcher.watch(&power, &network);

    // Disconnected: a wake-up changes nothing.
    emit power.resumed();
    w.wait(Millis(60000));
    QCOMPARE(w.env.runner.spawns.size(), size_t(0));

    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.env.runner.spawns.size(), size_t(1));

    // A wake-up and the network's return inside the settle time: one restart.
    emit power.suspending();
    network.setReachable(false);
    emit power.resumed();
    w.wait(Millis(1000));
    // The network returns 1 s after the wake-up; the two events have to be merged into a single
    // restart.
    network.setReachable(true);
    QVERIFY(w.waitFor([&] { return w.env.runner.spawns.size() == 2; }));
    QVERIFY(w.waitFor([&] { return w.state().vpnStatus == VpnStatus::connected; }));
    w.wait(Millis(60000));
    QCOMPARE(w.env.runner.spawns.size(), size_t(2));
    // A restart after sleep must not use up a fallback attempt.
    QCOMPARE(w.fallback().fallbackAttempts(), 0);
    QVERIFY(w.health().contains(QStringLiteral("RESUME: tunnel carries traffic again")));

    // After a disconnect, a network loss and return restart nothing.
    w.run(w.home->toggle());
    // The user's disconnect ends the wish to be connected, so the watcher has no reason to act on
    // the next network change.
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    network.setReachable(false);
    network.setReachable(true);
    w.wait(Millis(60000));
    QCOMPARE(w.env.runner.spawns.size(), size_t(2));
  }

  void failedRestartFollowsTheFallbackRules() {
    ProgramWorld w;
    QVERIFY(w.installEngine());
    w.signedIn(true);
    // Set before the controller is created.
    w.settings.autoFallback = false;
    w.createHome();
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    // The path through the restarted tunnel carries nothing.
    w.probe.statuses = {503};
    w.run(w.home->restartAfterResume());
    // Without automatic fallback a dead tunnel is stopped the normal way, then shown
    // disconnected with the region hint.
    w.wait(Millis(15000));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(w.state().errorMessage);
    QVERIFY(w.health().contains(
        QStringLiteral("HEALTH_DEAD: auto-fallback disabled, staying disconnected")));
  }
};

QTEST_MAIN(TestDesktopControl)
#include "tst_desktop_control.moc"
