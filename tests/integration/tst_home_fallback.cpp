// Fallback to a temporary server after "health_dead" and the switch back, against the
// reference backend with the stand-in sing-box, in virtual time.
#include "core/api/api_endpoints.h"
#include "core/storage/secure_storage.h"
#include "home_steps.h"
#include "support/kill_process.h"

#include <QTcpSocket>
#include <QUrlQuery>

#include <utility>

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

QUrlQuery queryOf(const QJsonObject &entry) {
  return QUrlQuery(entry.value(QStringLiteral("query")).toString());
}

qint64 mainServer(const HomeWorld &w) {
  return *w.state().currentKey->serverId;
}

} // namespace

class TestHomeFallback : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  void firstDeathHealedBySameServerReconnect() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    const QString link = w.state().currentKey->connectionKey;
    const auto pidBefore = w.engine->pid();
    // sing-box dies for real: the exit watcher sends "health_dead".
    QVERIFY(killProcess(*pidBefore));
    QVERIFY(w.waitFor([&] { return w.fallback().fallbackAttempts() == 1; }, 1min));
    QVERIFY(w.waitFor([&] {
      return consoleLines().contains(
          QStringLiteral("VPN: reconnect successful, no fallback needed"));
    }));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.fallback().fallbackAttempts(), 0);
    QCOMPARE(w.state().currentKey->connectionKey, link);
    QVERIFY(!w.state().isOnFallback);
    QVERIFY(w.engine->isRunning());
    QVERIFY(w.engine->pid() != pidBefore);
    QCOMPARE(w.requests(ApiEndpoints::activateTemporary), 0);
    const QStringList health = w.health();
    QVERIFY(health.contains(QStringLiteral("HEALTH_DEAD: userDisconnected=false, attempts=0")));
    QVERIFY(health.contains(QStringLiteral("FALLBACK_HANDLER: attempt 1/8")));
  }

  void failedReconnectMovesToAnotherRegion() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    const qint64 main = mainServer(w);
    const QString mainLink = w.state().currentKey->connectionKey;
    w.probe.statuses = {500};
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor(
        [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
    QCOMPARE(w.state().fallbackMessage, QStringLiteral("Резервный сервер"));
    const auto asked = w.logged(ApiEndpoints::activateTemporary);
    QCOMPARE(asked.size(), 1);
    const QUrlQuery q = queryOf(asked.first());
    QCOMPARE(q.queryItemValue("exclude_region"), QStringLiteral("nl"));
    QVERIFY(!q.hasQueryItem("region"));
    QVERIFY(!q.hasQueryItem("hosting_id"));
    QCOMPARE(q.queryItemValue("exclude_server_ids"), QString::number(main));
    // The temporary key is in use; the main key waits for the switch back.
    QVERIFY(w.state().currentKey->connectionKey != mainLink);
    QVERIFY(w.state().selectedRegionCode != QStringLiteral("nl"));
    QCOMPARE(w.fallback().mainKey()->connectionKey, mainLink);
    QCOMPARE(w.fallback().mainRegion(), QStringLiteral("nl"));
    QCOMPARE(w.fallback().excludedServerIds(), QSet<qint64>{main});
    QVERIFY(w.fallback().hasSwitchBackTimer());
    QCOMPARE(w.fallback().fallbackAttempts(), 1); // not reset by reaching a fallback server
    QVERIFY(
        w.health().contains(QStringLiteral("FALLBACK: attempt 1 — region=null, excludeRegion=nl, "
                                           "hosting=null, excludeHosting=null, "
                                           "excludeServers=[%1]")
                                .arg(main)));

    // A second outage continues the count and excludes the fallback server too.
    const qint64 firstFallback = *w.state().currentKey->serverId;
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor([&] {
      return w.requests(ApiEndpoints::activateTemporary) == 2 &&
             w.state().vpnStatus == VpnStatus::connected;
    }));
    const QUrlQuery q2 = queryOf(w.logged(ApiEndpoints::activateTemporary).last());
    QCOMPARE(q2.queryItemValue("exclude_server_ids"), QStringLiteral("%1,%2")
                                                          .arg(std::min(main, firstFallback))
                                                          .arg(std::max(main, firstFallback)));
    QCOMPARE(w.fallback().fallbackAttempts(), 2);
    QVERIFY(!w.fallback().excludedServerIds().contains(*w.state().currentKey->serverId));

    // Disconnecting empties the set.
    w.run(w.home->toggle());
    QVERIFY(w.fallback().excludedServerIds().isEmpty());
    QVERIFY(!w.fallback().hasSwitchBackTimer());
  }

  void attemptFiveAsksInsideTheRegionOnTheKnownHosting() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.probe.statuses = {500};
    w.server.failNext(ApiEndpoints::activateTemporary, 4, 500);
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor([&] {
      return w.requests(ApiEndpoints::activateTemporary) == 5 &&
             w.state().vpnStatus == VpnStatus::connected;
    }));
    const auto asked = w.logged(ApiEndpoints::activateTemporary);
    for (int i = 0; i < 4; ++i) {
      const QUrlQuery q = queryOf(asked.at(i));
      QCOMPARE(q.queryItemValue("exclude_region"), QStringLiteral("nl"));
      QVERIFY(!q.hasQueryItem("region"));
    }
    const QUrlQuery fifth = queryOf(asked.at(4));
    QCOMPARE(fifth.queryItemValue("region"), QStringLiteral("nl"));
    QCOMPARE(fifth.queryItemValue("hosting_id"), QStringLiteral("2"));
    QVERIFY(!fifth.hasQueryItem("exclude_region"));
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl"));
    QVERIFY(w.health().contains(QStringLiteral("FALLBACK_ERROR: attempt 4: "
                                               "Ошибка сервера (500)")) ||
            w.health().filter(QStringLiteral("FALLBACK_ERROR: attempt 4:")).size() == 1);
  }

  void eightFailedAttemptsGiveUp() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.probe.statuses = {500};
    w.server.failNext(ApiEndpoints::activateTemporary, 8, 500);
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor([&] {
      return w.state().errorMessage == QStringLiteral("Не удалось подключиться. Попробуйте позже.");
    }));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.state().isOnFallback);
    QCOMPARE(w.requests(ApiEndpoints::activateTemporary), 8);
    QCOMPARE(w.fallback().fallbackAttempts(), 0);
    QCOMPARE(w.health().filter(QStringLiteral("FALLBACK_ERROR: attempt")).size(), 8);
  }

  void noServerLeftEndsDisconnected() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.probe.statuses = {500};
    for (int id : {11, 12, 21, 22, 31, 41})
      w.server.setServerOnline(id, false);
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor([&] { return w.state().errorMessage.has_value(); }));
    QCOMPARE(w.state().errorMessage, QStringLiteral("Нет доступных серверов"));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QCOMPARE(w.fallback().fallbackAttempts(), 1);
  }

  void withoutAutoFallbackTheUserChooses() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.settings.autoFallback = false;
    w.trayStates.clear();
    w.engineSays(QStringLiteral("health_dead"));
    // sing-box is stopped the normal way first.
    QVERIFY(w.waitFor([&] { return w.state().vpnStatus == VpnStatus::disconnected; }));
    QCOMPARE(w.state().errorMessage, QStringLiteral("Сервер недоступен. Выберите другой регион."));
    QCOMPARE(w.trayStates, QStringList{"off"});
    w.wait(30s);
    QCOMPARE(w.requests(ApiEndpoints::activateTemporary), 0);
    QVERIFY(w.health().contains(
        QStringLiteral("HEALTH_DEAD: auto-fallback disabled, staying disconnected")));
  }

  void lateDeathAfterDisconnectIsIgnored() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.run(w.home->toggle());
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    w.engineSays(QStringLiteral("health_dead"));
    w.wait(30s);
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.state().errorMessage);
    QCOMPARE(w.fallback().fallbackAttempts(), 0);
    QVERIFY(w.health().contains(QStringLiteral("HEALTH_DEAD: userDisconnected=true, attempts=0")));
  }

  void switchBackScheduleAndReturn() {
    HomeWorld w;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    // The main servers' links point at a port where nothing listens yet. It stays bound, so no
    // connection of another program takes it during the hours before the server comes back.
    QTcpSocket portHolder;
    QVERIFY(portHolder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    const quint16 mainPort = portHolder.localPort();
    for (int id : {11, 12})
      w.server.setServerAddress(id, QStringLiteral("127.0.0.1"), mainPort);
    w.createHome();
    w.connect();
    w.probe.statuses = {500};
    const qint64 died = w.env.clock.monotonicMs();
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor(
        [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
    const qint64 switched = w.env.clock.monotonicMs();
    w.home->pauseDetectors(); // the app in the background: hours pass without statistics reads

    // Checks after 5, then 10, 20, 40 and every 60 minutes, each failing on TCP. The first
    // schedule is armed somewhere between the death and the moment the test sees the fallback
    // connected (a slow engine start lets virtual timers run between the two), so it is
    // bounded by both; later ones start at the check before.
    const QList<int> gaps{5, 10, 20, 40, 60, 60};
    qint64 earliest = died;
    qint64 latest = switched;
    for (int i = 0; i < gaps.size(); ++i) {
      QVERIFY(w.waitFor([&] { return w.fallback().switchBackFailures() == i + 1; }, 2h));
      const qint64 now = w.env.clock.monotonicMs();
      QVERIFY2(now - earliest >= gaps.at(i) * 60000 && now - latest < gaps.at(i) * 60000 + 30000,
               qPrintable(QStringLiteral("check %1 after %2 ms").arg(i + 1).arg(now - latest)));
      earliest = latest = now;
    }
    QVERIFY(w.state().isOnFallback);
    QCOMPARE(w.health().filter(QStringLiteral("SWITCHBACK: TCP probe failed:")).size(), 6);
    QVERIFY(w.health().contains(QStringLiteral("SWITCHBACK: next check in 60 min (failures=5)")));

    // The main server is back: the next check switches.
    portHolder.close();
    QTcpServer mainServer;
    QVERIFY(mainServer.listen(QHostAddress::LocalHost, mainPort));
    QVERIFY(w.waitFor([&] { return !w.state().isOnFallback; }, 2h));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl"));
    QVERIFY(w.state().currentKey->connectionKey.contains(QString::number(mainPort)));
    QVERIFY(!w.fallback().mainKey());
    QVERIFY(!w.fallback().hasSwitchBackTimer());
    QCOMPARE(w.fallback().fallbackAttempts(), 0);
    QVERIFY(w.fallback().excludedServerIds().isEmpty());
    QVERIFY(!w.run(w.env.secure->readEntry(keys::windowsMainConnectionKey)));
    QVERIFY(w.waitFor([&] { return w.requests(ApiEndpoints::deactivateTemporary) == 1; }, 1min));
    QVERIFY(w.health().contains(QStringLiteral("SWITCHBACK: switched back OK, region restored")));
  }

  void mainServerWithoutTrafficLeadsBackToFallback() {
    HomeWorld w;
    QTcpServer mainServer; // accepts TCP, carries nothing
    QVERIFY(onFallbackWithReachableMain(w, mainServer));
    const QString fallbackLink = w.state().currentKey->connectionKey;

    QVERIFY(w.waitFor(
        [&] {
          return w.health().contains(QStringLiteral("SWITCHBACK: main reachable, switching..."));
        },
        10min));
    w.probe.statuses = {500}; // the end-to-end probe through the main server fails
    QVERIFY(w.waitFor([&] { return w.fallback().switchBackFailures() == 1; }, 1min));
    QVERIFY(w.health().contains(QStringLiteral(
        "SWITCHBACK: main claimed healthy but end-to-end failed, reverting to fallback")));
    QVERIFY(w.waitFor([&] { return w.state().vpnStatus == VpnStatus::connected; }, 1min));
    QVERIFY(w.state().isOnFallback);
    QCOMPARE(w.state().currentKey->connectionKey, fallbackLink);
    QVERIFY(w.engine->isRunning());
    QVERIFY(w.fallback().mainKey());
    QVERIFY(w.health().contains(QStringLiteral("SWITCHBACK: next check in 10 min (failures=1)")));
  }

  // Mended: a restart whose launch fails is not taken for a working tunnel (the probe then goes
  // out directly and passes): the reconnect and each attempt count as failed, and after eight
  // the handler gives up.
  void failedLaunchesAreNotWorkingTunnels() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    QVERIFY(takeProgramAway(w.enginePath())); // sing-box is gone from its folder
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor([&] {
      return w.state().errorMessage == QStringLiteral("Не удалось подключиться. Попробуйте позже.");
    }));
    QVERIFY(
        consoleLines().contains(QStringLiteral("VPN: reconnect failed, proceeding with fallback")));
    QVERIFY(
        !consoleLines().contains(QStringLiteral("VPN: reconnect successful, no fallback needed")));
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.engine->isRunning());
    QCOMPARE(w.health().filter(QStringLiteral("FALLBACK_ERROR: attempt")).size(), 8);
  }

  // Mended: a main key that does not start is no switch back, whatever the probe says.
  void mainKeyThatDoesNotStartKeepsTheFallback() {
    HomeWorld w;
    QTcpServer mainServer; // reachable: the check goes as far as starting the main key
    QVERIFY(onFallbackWithReachableMain(w, mainServer));
    const QString fallbackLink = w.state().currentKey->connectionKey;

    QVERIFY(takeProgramAway(w.enginePath()));
    QVERIFY(w.waitFor(
        [&] {
          return w.health().contains(QStringLiteral("SWITCHBACK: main key did not start "
                                                    "(sing-box.exe not found), reverting to "
                                                    "fallback"));
        },
        10min));
    QVERIFY(w.installEngine()); // back in place for the fallback key
    QVERIFY(w.waitFor([&] { return w.fallback().switchBackFailures() == 1; }, 1min));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(w.engine->isRunning());
    QVERIFY(!w.health().contains(QStringLiteral("SWITCHBACK: switched back OK, region restored")));
    QVERIFY(w.state().isOnFallback);
    QCOMPARE(w.state().currentKey->connectionKey, fallbackLink);
    QVERIFY(w.fallback().mainKey());
  }

  void anotherRegionOnFallbackDropsTheMainKey() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.probe.statuses = {500};
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor(
        [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
    w.run(w.home->toggle());
    QVERIFY(w.state().isOnFallback);
    QVERIFY(w.run(w.home->selectRegion(QStringLiteral("fi"))));
    QVERIFY(!w.state().isOnFallback);
    QVERIFY(!w.fallback().mainKey());
    QVERIFY(!w.fallback().mainRegion());
    QVERIFY(!w.fallback().hasSwitchBackTimer());
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("fi"));
  }

  // Each flow that moves the tunnel names its phase while it changes the state, and nothing is
  // under way once it has ended.
  void phaseNamesTheFlowUnderWay() {
    HomeWorld w;
    QTcpServer mainServer;
    QVERIFY(readyWithReachableMain(w, mainServer));
    QStringList seen;
    QObject::connect(w.home.get(), &NotifierBase::changed,
                     [&] { seen << phaseName(w.inside().phase()); });
    // The phases of the state changes since the last call, once the flow has ended.
    auto phasesSeen = [&] {
      if (!w.waitFor([&] { return w.inside().phase() == HomePhase::idle; }, 1min))
        seen << QStringLiteral("still under way");
      seen.removeDuplicates();
      seen.removeAll(QStringLiteral("idle")); // statistics ticks between the flows
      return std::exchange(seen, {});
    };

    w.connect();
    QCOMPARE(phasesSeen(), QStringList{QStringLiteral("connecting")});
    w.probe.statuses = {500};
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor(
        [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
    QCOMPARE(phasesSeen(), QStringList{QStringLiteral("fallingBack")});
    QVERIFY(w.waitFor([&] { return !w.state().isOnFallback; }, 10min));
    QCOMPARE(phasesSeen(), QStringList{QStringLiteral("switchingBack")});
    w.run(w.home->disconnect());
    QCOMPARE(phasesSeen(), QStringList{QStringLiteral("disconnecting")});
  }

  // Mended: picking the region the fallback server is in is the user's choice too: it ends the
  // fallback's hold (the main key of that region, no switch back over the pick).
  void pickingTheFallbackRegionEndsTheFallback() {
    HomeWorld w;
    QVERIFY(connectMain(w));
    w.probe.statuses = {500};
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor(
        [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
    const QString fallbackRegion = *w.state().selectedRegionCode;
    const QString fallbackLink = w.state().currentKey->connectionKey;
    QVERIFY(fallbackRegion != QStringLiteral("nl"));
    w.run(w.home->toggle());
    QVERIFY(w.state().isOnFallback);

    QVERIFY(w.run(w.home->selectRegion(fallbackRegion)));
    QCOMPARE(w.requests(ApiEndpoints::switchRegion), 1);
    QVERIFY(!w.state().isOnFallback);
    QVERIFY(!w.fallback().mainKey());
    QVERIFY(!w.fallback().hasSwitchBackTimer());
    QVERIFY(w.state().currentKey->connectionKey != fallbackLink);
    QVERIFY(!w.run(w.env.secure->readEntry(keys::windowsMainConnectionKey)));
    QVERIFY(!w.env.store->contains(keys::windowsMainRegion));

    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(!w.state().isOnFallback);
    QVERIFY(!w.fallback().hasSwitchBackTimer());
    QCOMPARE(w.state().selectedRegionCode, fallbackRegion);
    QVERIFY(w.state().currentKey->connectionKey != fallbackLink);
  }

  void fallbackStatePersisted() {
    HomeWorld w;
    QVERIFY(connectMain(w, 2));
    w.run(w.home->persistFallbackState());
    QVERIFY(!w.env.store->contains(SecureStorage::storedKey(keys::fallbackState)));
    w.probe.statuses = {500};
    w.engineSays(QStringLiteral("health_dead"));
    QVERIFY(w.waitFor(
        [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
    w.run(w.home->persistFallbackState());
    const auto saved = w.run(w.env.secure->read(keys::fallbackState));
    QVERIFY(saved);
    const auto json = parseJson(*saved);
    QVERIFY(json && (*json)["is_on_fallback"] == true);
    QVERIFY(!json->contains("main_key")); // only with a refreshed main key
  }
};

QTEST_GUILESS_MAIN(TestHomeFallback)
#include "tst_home_fallback.moc"
