// The engine's status events, the statistics timer, the detectors' pause and start-up checks.
#include "core/api/api_endpoints.h"
#include "home_steps.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

[[nodiscard]] bool connected(HomeWorld &w) {
  if (!readyHome(w))
    return false;
  w.connect();
  COMPARE_OR_FALSE(w.state().vpnStatus, VpnStatus::connected);
  return true;
}

} // namespace

class TestHomeStatus : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  void falseStoppedIsIgnored() {
    HomeWorld w;
    QVERIFY(connected(w));
    w.engineSays(QStringLiteral("stopped")); // the engine still runs
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(consoleLines().contains(
        QStringLiteral("VPN: ignoring false \"stopped\" event (VPN still running)")));
    QVERIFY(w.desktop.shown.isEmpty());
    QVERIFY(w.inside().statsTimerActive());
  }

  void realStopWhileConnectedShowsTheNoticeOnce() {
    HomeWorld w;
    QVERIFY(connected(w));
    w.wait(2s);
    QVERIFY(w.state().stats.duration > 0ms);
    // Stopped outside the user's toggle (as a restart by the fallback handler does).
    w.run(w.home->vpn().stop());
    QVERIFY(w.waitFor([&] { return w.desktop.shown.size() == 1; }, 5s));
    QCOMPARE(w.desktop.shown.first(), (Notice{103, QStringLiteral("VPN отключён"),
                                              QStringLiteral("Подключение было прервано.")}));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QCOMPARE(w.state().stats, VpnStats{});
    QVERIFY(!w.inside().statsTimerActive());
    w.engineSays(QStringLiteral("stopped"));
    w.wait(2s);
    QCOMPARE(w.desktop.shown.size(), 1);
  }

  void startedOutsideToggleConnects() {
    HomeWorld w;
    QVERIFY(connected(w));
    w.run(w.home->vpn().stop());
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    w.trayStates.clear();
    w.run(w.home->vpn().start(w.state().currentKey->connectionKey));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.trayStates, QStringList{"on"});
    QVERIFY(w.inside().statsTimerActive());
  }

  void errorEventOutsideToggleIsShown() {
    HomeWorld w;
    QVERIFY(connected(w));
    w.engineSays(QStringLiteral("error:Failed to parse VLESS URI"));
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage, QStringLiteral("Failed to parse VLESS URI"));
    // "starting", "stopping" and unknown events change nothing.
    const HomeState before = w.state();
    for (const char *e : {"starting", "stopping", "something_else"})
      w.engineSays(QString::fromLatin1(e));
    QCOMPARE(w.state().vpnStatus, before.vpnStatus);
    QCOMPARE(w.state().errorMessage, before.errorMessage);
  }

  void eventsDuringToggleAreIgnoredButDeath() {
    HomeWorld w;
    QVERIFY(connected(w));
    auto off = w.home->toggle(); // a disconnect is under way
    QVERIFY(w.home->isToggling());
    w.engineSays(QStringLiteral("error:Failed to parse VLESS URI"));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnecting);
    w.run(std::move(off));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.state().errorMessage);
  }

  void statisticsPauseInTheBackground() {
    HomeWorld w;
    QVERIFY(connected(w));
    w.wait(2s);
    QVERIFY(w.inside().statsTimerActive());
    w.home->onAppLifecycle(QStringLiteral("hidden"));
    QVERIFY(w.inside().detectorsPaused());
    QVERIFY(!w.inside().statsTimerActive());
    const VpnStats frozen = w.state().stats;
    w.wait(5s);
    QCOMPARE(w.state().stats, frozen);
    w.home->onAppLifecycle(QStringLiteral("inactive")); // nothing
    QVERIFY(w.inside().detectorsPaused());
    w.home->onAppLifecycle(QStringLiteral("resumed"));
    QVERIFY(!w.inside().detectorsPaused());
    QVERIFY(w.inside().statsTimerActive());
    w.wait(2s);
    QVERIFY(w.state().stats.duration > frozen.duration);

    // sing-box gone while in the background: the return shows it.
    w.home->pauseDetectors();
    w.run(w.engine->stop());
    w.home->resumeDetectors();
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.inside().statsTimerActive());
  }

  // Mended: statistics reads overlap when the control interface is slow; an older reading never
  // replaces a newer one, and none lands after a disconnect.
  void slowerOlderReadingNeverWins() {
    HomeWorld w;
    int reads = 0;
    VirtualClock *clock = &w.env.clock;
    w.trafficReader = [clock, &reads]() -> QCoro::Task<TrafficStats> {
      const int n = ++reads;
      // The first read is slow, the second quick, later ones slower than the test looks.
      const Millis pause = n == 1 ? 2500ms : n == 2 ? 100ms : 10000ms;
      co_await clock->sleep(pause);
      co_return TrafficStats{n * 1000, n * 2000, n * 10000};
    };
    QVERIFY(connected(w));
    QVERIFY(w.waitFor([&] { return w.state().stats.tx == 2000; }, 5s));
    w.wait(2s); // the first, older read ends meanwhile
    QVERIFY(reads >= 3);
    QCOMPARE(w.state().stats.tx, 2000);
    QCOMPARE(w.state().stats.duration, 20000ms);

    // Reads still on their way when the user disconnects land nowhere.
    w.run(w.home->toggle());
    w.wait(15s);
    QCOMPARE(w.state().stats, VpnStats{});
  }

  void startupFindsARunningEngine() {
    HomeWorld w;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    // sing-box already runs when the controller is made (the registry replaced it).
    w.prebuiltEngine = w.makeEngine();
    w.run(w.prebuiltEngine->start(testLink()));
    w.createHome();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(w.inside().statsTimerActive());
    QVERIFY(w.inside().isSubscribed());
    w.engineSays(QStringLiteral("error:boom")); // the listener is live
    QCOMPARE(w.state().errorMessage, QStringLiteral("boom"));
  }

  void startupWithNothingRunning() {
    HomeWorld w;
    w.signInAndBind();
    w.createHome();
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.inside().isSubscribed());
    QVERIFY(!w.inside().statsTimerActive());
  }

  void disposalStopsTimerAndEvents() {
    HomeWorld w;
    QVERIFY(connected(w));
    w.home->dispose();
    QVERIFY(!w.inside().statsTimerActive());
    QVERIFY(!w.inside().isSubscribed());
    w.engineSays(QStringLiteral("health_dead"));
    w.wait(20s);
    QCOMPARE(w.requests(ApiEndpoints::activateTemporary), 0);
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
  }
};

QTEST_GUILESS_MAIN(TestHomeStatus)
#include "tst_home_status.moc"
