// The window, the tray and the running sing-box agree: disconnects that overtake connects and
// restarts, planned restarts without notices, verdicts that stop the engine, the exit, and
// region choices that chance does not replace. Reference backend, stand-in sing-box, virtual
// time.
#include "core/api/api_endpoints.h"
#include "core/storage/secure_storage.h"
#include "home_steps.h"
#include "support/probes.h"
#include "support/wine.h"

#include <QSignalSpy>

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// Nothing runs, the screen and the tray say so.
[[nodiscard]] bool offEverywhere(HomeWorld &w) {
  COMPARE_OR_FALSE(w.state().vpnStatus, VpnStatus::disconnected);
  VERIFY_OR_FALSE(!w.engine->isActive());
  VERIFY_OR_FALSE(!w.inside().statsTimerActive());
  VERIFY_OR_FALSE(w.trayStates.isEmpty() || w.trayStates.last() == QStringLiteral("off"));
  return true;
}

} // namespace

class TestHomeTruth : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  // Mended: a sign-out while the cascade keys were fetched (up to 90 s) used to start a relay
  // and show "connected" for the signed-out user.
  void signOutWhileCascadeKeysAreFetched() {
    HomeWorld w;
    w.cascade.countries = {{"nl", "Нидерланды", {{"r1", "127.0.0.1", 443, testLink()}}}};
    w.cascade.clock = &w.env.clock;
    w.cascade.delay = 90s;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    w.settings.cascadeEnabled = true;
    w.createHome();
    auto toggle = w.home->toggle();
    QVERIFY(w.waitFor([&] { return w.cascade.ensureCalls == 1; }));
    w.run(w.home->clearKey());
    w.run(std::move(toggle));
    w.wait(2min);
    QVERIFY(offEverywhere(w));
    QCOMPARE(countPrefixed(w.health(), QStringLiteral("CASCADE: trying relay")), 0);
  }

  // Mended: the same in the saved-fallback branch of connect.
  void signOutWhileSavedFallbackStarts() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.env.store->setBool(keys::nativeFallbackActive, true);
    w.env.store->setString(keys::fallbackConnectionKey, testLink());
    w.env.store->setString(keys::fallbackUserId, QString::number(w.userId));
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);
    auto toggle = w.home->toggle();
    QVERIFY(w.waitFor([&] { return events.contains(QVariantList{QStringLiteral("starting")}); }));
    w.run(w.home->clearKey());
    w.run(std::move(toggle));
    w.wait(1min);
    QVERIFY(offEverywhere(w));
  }

  // Mended: a disconnect during the same-server reconnect's settle used to be followed by a
  // probe without a tunnel that passed, "reconnect successful" and `connected` with nothing
  // running.
  void disconnectDuringSameServerReconnect() {
    HomeWorld w;
    QVERIFY(connectMain(w));
    const auto pidBefore = w.engine->pid();
    w.engineSays(QStringLiteral("health_dead"));
    // The restart has launched the same server again and waits 5 s before its probe.
    QVERIFY(w.waitFor([&] { return w.engine->isRunning() && w.engine->pid() != pidBefore; }));
    w.run(w.home->disconnect());
    w.wait(2min);
    QVERIFY(offEverywhere(w));
    QVERIFY(
        !consoleLines().contains(QStringLiteral("VPN: reconnect successful, no fallback needed")));
    QCOMPARE(w.requests(ApiEndpoints::activateTemporary), 0);
  }

  // Mended: a disconnect during a switch-back check's settle was overridden: the check
  // restarted the fallback key and armed its timer again. After the user's disconnect nothing
  // starts sing-box until the user connects.
  void disconnectDuringSwitchBackWins() {
    HomeWorld w;
    QTcpServer mainServer;
    QVERIFY(onFallbackWithReachableMain(w, mainServer));
    const QString fallbackLink = w.state().currentKey->connectionKey;
    const auto pidOnFallback = w.engine->pid();
    QVERIFY(w.waitFor([&] { return w.engine->isRunning() && w.engine->pid() != pidOnFallback; },
                      10min));
    QVERIFY(w.health().contains(QStringLiteral("SWITCHBACK: main reachable, switching...")));
    w.run(w.home->disconnect());
    w.wait(3h);
    QVERIFY(offEverywhere(w));
    QVERIFY(!w.fallback().hasSwitchBackTimer());
    QCOMPARE(countPrefixed(w.health(), QStringLiteral("SWITCHBACK: checking")), 1);
    QCOMPARE(w.state().currentKey->connectionKey, fallbackLink);
  }

  // Mended: the tray kept "connected" on paths to another state that did not tell it.
  void trayFollowsTheState_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("error event") << "error";
    QTest::newRow("engine stopped") << "stopped";
    QTest::newRow("fallback gave up") << "gave up";
  }
  void trayFollowsTheState() {
    QFETCH(QString, path);
    HomeWorld w;
    QVERIFY(connectMain(w));
    QCOMPARE(w.trayStates.last(), QStringLiteral("on"));
    if (path == "error") {
      w.engineSays(QStringLiteral("error:boom"));
      QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    } else if (path == "stopped") {
      w.run(w.engine->stop());
      QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    } else {
      // Every attempt fails at the backend: after the eighth the handler gives up.
      w.probe.statuses = {500};
      w.server.failNext(ApiEndpoints::activateTemporary, 8, 500);
      w.engineSays(QStringLiteral("health_dead"));
      QVERIFY(w.waitFor([&] {
        return w.state().errorMessage ==
               QStringLiteral("Не удалось подключиться. Попробуйте позже.");
      }));
      QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
      QVERIFY(!w.engine->isActive());
    }
    QCOMPARE(w.trayStates.last(), QStringLiteral("off"));
  }

  // Mended: a switch back (a planned restart) stopped sing-box while `connected`, which raised
  // notice 103 and showed `disconnected` for about 3 s.
  void switchBackIsNoInterruption() {
    HomeWorld w;
    QTcpServer mainServer;
    QVERIFY(onFallbackWithReachableMain(w, mainServer));
    QList<VpnStatus> seen;
    QObject::connect(w.home.get(), &NotifierBase::changed, [&] { seen << w.state().vpnStatus; });
    w.trayStates.clear();
    w.desktop.shown.clear();
    QVERIFY(w.waitFor([&] { return !w.state().isOnFallback; }, 10min));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(w.engine->isRunning());
    QVERIFY(!seen.contains(VpnStatus::disconnected));
    QVERIFY(w.desktop.shown.isEmpty());
    QVERIFY(!w.trayStates.contains(QStringLiteral("off")));
  }

  // Mended: with automatic fallback off, the health monitor's verdict left sing-box running
  // with its interface while the screen said "disconnected".
  void verdictWithoutAutoFallbackStopsTheEngine() {
    HomeWorld w;
    QVERIFY(connectMain(w));
    w.settings.autoFallback = false;
    w.trayStates.clear();
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor([&] { return w.state().vpnStatus == VpnStatus::disconnected; }));
    QCOMPARE(w.state().errorMessage, QStringLiteral("Сервер недоступен. Выберите другой регион."));
    QVERIFY(offEverywhere(w));
    QCOMPARE(w.trayStates, QStringList{"off"});
    QVERIFY(w.desktop.shown.isEmpty());
    LIRANO_SKIP_UNDER_WINE(LIRANO_WINE_NO_CTRL_BREAK);
    QVERIFY(w.health().contains(QStringLiteral("STOP: graceful exit")));
  }

  // Mended: leaving the program stopped the tunnel only when the screen said it was not
  // disconnected; a sing-box running behind a "disconnected" screen was then killed without
  // its interface clean-up.
  void exitStopsWhatRunsWhateverTheScreenShows() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.run(w.home->vpn().start(testLink()));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(w.home->engineActive());
    w.run(w.home->stopBeforeExit());
    QVERIFY(!w.engine->isActive());
    LIRANO_SKIP_UNDER_WINE(LIRANO_WINE_NO_CTRL_BREAK);
    QVERIFY(w.health().contains(QStringLiteral("STOP: graceful exit")));
  }

  // Mended: on a first run the stored region (set-up stores the first region with its key)
  // was replaced by a random pick.
  void storedRegionWinsOnAFirstRun() {
    HomeWorld w;
    w.signInAndBind();
    w.env.store->remove(keys::cachedRegions);
    w.env.store->setString(keys::selectedRegion, QStringLiteral("tr")); // no ping host
    w.createHome();
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("tr"));
    QVERIFY(consoleLines().filter(QStringLiteral("auto-selected random region")).isEmpty());
  }

  // Mended: a region the user picked while the first latency run was going was replaced by
  // the random pick when the run ended.
  void choiceDuringTheLatencyRunStays() {
    HomeWorld w;
    w.signInAndBind();
    w.env.store->remove(keys::selectedRegion);
    w.env.store->remove(keys::cachedRegions);
    w.server.setRegionPingHost(QStringLiteral("de"), QStringLiteral("de-ping.lirano.invalid"));
    w.createHome();
    auto measuring = w.inside().measurePings(w.state().regions, true);
    auto choosing = w.home->selectRegion(QStringLiteral("de"));
    w.run(std::move(measuring));
    QVERIFY(w.run(std::move(choosing)));
    w.drain();
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("de"));
  }
};

QTEST_GUILESS_MAIN(TestHomeTruth)
#include "tst_home_truth.moc"
