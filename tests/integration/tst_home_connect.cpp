// Connect, disconnect and toggle against the reference backend with the stand-in sing-box as a
// real child process, in virtual time.
#include "core/api/api_endpoints.h"
#include "core/storage/secure_storage.h"
#include "home_steps.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

const QString kExpired = QStringLiteral("Подписка истекла. Продлите подписку.");

QString cachedLink(HomeWorld &w) {
  const auto cache = w.run(w.env.secure->getKeyCache());
  return cache ? fromStd(cache->value("connection_key", std::string())) : QString();
}

} // namespace

class TestHomeConnect : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  void connectAndDisconnect() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl"));
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);

    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(!w.state().errorMessage);
    QVERIFY(w.state().currentKey);
    QVERIFY(w.engine->isRunning());
    QCOMPARE(w.requests(ApiEndpoints::devices), 1);
    QCOMPARE(w.requests(ApiEndpoints::connectionHealth), 1);
    QCOMPARE(w.trayStates, QStringList{"on"});
    QCOMPARE(w.state().deviceDisplayName, QStringLiteral("Windows TESTPC"));
    QVERIFY(w.fallback().mainKey());
    QCOMPARE(w.run(w.env.secure->readEntry(keys::windowsMainConnectionKey)),
             w.state().currentKey->connectionKey);
    QCOMPARE(w.env.store->getString(keys::cachedKeyRegion), QStringLiteral("nl"));
    QCOMPARE(cachedLink(w), w.state().currentKey->connectionKey);
    QCOMPARE(w.env.store->getInt(keys::vpnConnectedSinceMs), w.env.clock.epochMs());
    QVERIFY(w.health().contains(QStringLiteral("CONNECT: key=%1, isOnFallback=false")
                                    .arg(*w.state().currentKey->serverId)));

    // The statistics timer reads the stand-in's control interface every second.
    w.wait(3s);
    QVERIFY(w.inside().statsTimerActive());
    QVERIFY(w.state().stats.duration >= 2s);
    // The data for the native host, without clear-text token copies.
    QCOMPARE(w.env.store->getInt(keys::currentKeyId), w.state().currentKey->id);
    QCOMPARE(w.env.store->getString(keys::deviceId), w.deviceId);
    QCOMPARE(w.env.store->getString(keys::apiBaseUrl), w.server.baseUrl());
    QVERIFY(!w.env.store->contains(keys::authTokenForNative));
    QVERIFY(!w.env.store->contains(keys::refreshTokenForNative));

    w.run(w.home->toggle());
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QCOMPARE(w.state().stats, VpnStats{});
    QVERIFY(!w.engine->isRunning());
    QVERIFY(w.inside().userDisconnected());
    QVERIFY(!w.inside().statsTimerActive());
    QVERIFY(!w.env.store->contains(keys::vpnConnectedSinceMs));
    QCOMPARE(w.trayStates, (QStringList{"on", "off"}));
    QVERIFY(w.health().contains(QStringLiteral("DISCONNECT: begin")));
    // The key stays for the next connect, which needs no backend lookup.
    QVERIFY(w.state().currentKey);
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.requests(ApiEndpoints::devices), 1);
    QVERIFY(consoleLines().contains(
        QStringLiteral("VPN: using cached key for region nl (skip fetch)")));

    // Nothing secret in any log: not the link, not a token.
    const QByteArray files = w.env.allFileBytes();
    const QString link = w.state().currentKey->connectionKey;
    const QString token = *w.run(w.env.secure->getAccessToken());
    QVERIFY(!w.health().join('\n').contains(link));
    QFile debug(w.env.paths.debugLogFile());
    if (debug.open(QIODevice::ReadOnly)) {
      const QByteArray text = debug.readAll();
      QVERIFY(!text.contains(link.toUtf8()));
      QVERIFY(!text.contains(token.toUtf8()));
    }
    for (const QString &line : consoleLines()) {
      QVERIFY2(!line.contains(link), qPrintable(line));
      QVERIFY2(!line.contains(token), qPrintable(line));
      QVERIFY2(!line.contains(QLatin1String("vless://")), qPrintable(line));
    }
  }

  void expiredSubscriptionRefusedBeforeAnyNetworkCall() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.server.clearRequestLog();
    User lapsed = *w.user;
    lapsed.subscriptionExpiresAt = w.env.clock.now().addDays(-1);
    lapsed.freeDaysRemaining = 0;
    w.session.user = lapsed;
    w.session.hasDevice = false; // refused before the device check too
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);

    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QCOMPARE(w.state().errorMessage, kExpired);
    QVERIFY(w.server.requestLog().isEmpty());
    QCOMPARE(events.count(), 0);
  }

  void unboundComputerWithoutKey() {
    HomeWorld w;
    QVERIFY(readyHome(w, false));
    w.server.clearRequestLog();
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QCOMPARE(w.state().errorMessage,
             QStringLiteral("Устройство не привязано. Привяжите устройство в настройках."));
    QVERIFY(w.server.requestLog().isEmpty());
  }

  void boundAtSessionButNotAtBackend() {
    HomeWorld w;
    w.signInAndBind(false);
    w.session.hasDevice = true; // the session believes it, the backend has no such device
    QVERIFY(w.installEngine());
    w.createHome();
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage, QStringLiteral("Устройство не привязано."));
    QVERIFY(!w.engine->hasProcess());
  }

  void doublePressRunsOneConnect() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);
    auto first = w.home->toggle();
    QVERIFY(w.home->isToggling());
    auto second = w.home->toggle(); // ignored while the first runs
    w.run(std::move(second));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connecting);
    w.run(std::move(first));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(!w.home->isToggling());
    int starts = 0;
    for (const auto &e : events)
      starts += e.at(0).toString() == QLatin1String("starting") ? 1 : 0;
    QCOMPARE(starts, 1);
    QCOMPARE(w.requests(ApiEndpoints::devices), 1);
    QCOMPARE(w.requests(ApiEndpoints::connectionHealth), 1);
  }

  // Mended: a lookup that got no answer is not "device not bound"; the key and its cache stay.
  void backendDownWithKeyInMemory() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.run(w.home->loadExistingKey());
    QVERIFY(w.state().currentKey);
    const QString link = w.state().currentKey->connectionKey;
    QCOMPARE(cachedLink(w), link);
    // A region that does not fit the cache forces a lookup, which gets no answer.
    w.env.store->setString(keys::cachedKeyRegion, QStringLiteral("de"));
    w.server.dropNext(ApiEndpoints::devices, 5);
    w.server.failNext(ApiEndpoints::connectionHealth, 1, 503);

    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.state().currentKey->connectionKey, link);
    QCOMPARE(cachedLink(w), link);
  }

  void backendDownWithoutAnyKey() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.server.dropNext(ApiEndpoints::devices, 5);
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage, QStringLiteral("Сервер недоступен"));
    QVERIFY(!w.engine->hasProcess());
  }

  void keyCachedForTheChosenRegionNeedsNoBackend() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.run(w.home->loadExistingKey());
    QVERIFY(w.state().currentKey);
    // An earlier connect fetched this key for "nl".
    w.env.store->setString(keys::cachedKeyRegion, QStringLiteral("nl"));
    w.server.clearRequestLog();
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.requests(ApiEndpoints::devices), 0);
  }

  void healthReportWaitsAtMostFourSeconds() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.run(w.home->loadExistingKey());
    w.server.setLatency(ApiEndpoints::connectionHealth, 1500); // real milliseconds
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);
    auto toggle = w.home->toggle();
    QVERIFY(w.waitFor([&] { return w.requests(ApiEndpoints::connectionHealth) == 1; }));
    const qint64 asked = w.env.clock.monotonicMs();
    pump(20);
    QCOMPARE(events.count(), 0);
    // The answer is still on its way; four seconds of the clock later the connect goes on.
    w.env.clock.advance(4s);
    QVERIFY(w.waitFor([&] { return !events.isEmpty(); }, 1s));
    QVERIFY(w.env.clock.monotonicMs() - asked >= 4000);
    w.run(std::move(toggle));
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
  }

  // Mended: a sign-out or unbinding (which clear the key and disconnect) while a connect waits
  // used to let the connect go on with no key (a crash) or claim a tunnel for a signed-out
  // user; the disconnect now wins at every wait.
  void keyClearedWhileConnectingEndsTheConnect() {
    for (const bool duringStart : {false, true}) {
      HomeWorld w;
      QVERIFY(readyHome(w));
      w.run(w.home->loadExistingKey());
      w.server.setLatency(ApiEndpoints::connectionHealth, 300); // real milliseconds
      QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);
      auto toggle = w.home->toggle();
      if (duringStart)
        QVERIFY(
            w.waitFor([&] { return events.contains(QVariantList{QStringLiteral("starting")}); }));
      else
        QVERIFY(w.waitFor([&] { return w.requests(ApiEndpoints::connectionHealth) == 1; }));
      auto clearing = w.home->clearKey();
      w.run(std::move(clearing));
      w.run(std::move(toggle));
      QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
      QVERIFY(!w.state().currentKey);
      QVERIFY(!w.engine->isRunning());
      QVERIFY(!w.run(w.env.secure->readEntry(keys::windowsMainConnectionKey)));
      QVERIFY(!w.inside().statsTimerActive());
    }
  }

  void savedFallbackOfAnotherUserIsDiscarded() {
    HomeWorld w;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    w.env.store->setBool(keys::nativeFallbackActive, true);
    w.createHome(); // start-up clears the flag and the key ...
    // ... so set them again as the native host would while the app runs.
    w.env.store->setBool(keys::nativeFallbackActive, true);
    w.env.store->setString(keys::fallbackConnectionKey, testLink());
    w.env.store->setString(keys::fallbackUserId, QString::number(w.userId + 100));
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(!w.state().isOnFallback);
    QVERIFY(!w.env.store->contains(keys::fallbackConnectionKey));
    QVERIFY(!w.env.store->contains(keys::fallbackUserId));
    QCOMPARE(w.env.store->getBool(keys::nativeFallbackActive), false);
    QVERIFY(w.state().currentKey->connectionKey != testLink());
    QCOMPARE(w.requests(ApiEndpoints::devices), 1);
  }

  void savedFallbackOfThisUserReconnects() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.env.store->setBool(keys::nativeFallbackActive, true);
    w.env.store->setString(keys::fallbackConnectionKey, testLink());
    w.env.store->setString(keys::fallbackUserId, QString::number(w.userId));
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QVERIFY(w.state().isOnFallback);
    QVERIFY(consoleLines().contains(QStringLiteral("VPN: reconnecting to saved fallback key")));
    QVERIFY(w.engine->isRunning());
    QCOMPARE(w.requests(ApiEndpoints::connectionHealth), 0);
    // The main key cache is refreshed in the background.
    QVERIFY(w.waitFor([&] { return w.fallback().refreshedMainKey().has_value(); }, 5s));

    // A disconnect on fallback keeps the fallback flag and its text.
    w.run(w.home->toggle());
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(w.state().isOnFallback);
    QCOMPARE(w.state().fallbackMessage, QStringLiteral("Резервный сервер"));
  }

  // Mended: a launch that fails inside the engine during a toggled connect ends in `error` with
  // the engine's message, not in `connected`.
  void failedLaunchEndsInError() {
    HomeWorld w;
    w.signInAndBind();
    // No engine installed: the search finds nothing.
    w.createHome();
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage, QStringLiteral("sing-box.exe not found"));
    QVERIFY(!w.inside().statsTimerActive());
    QVERIFY(w.trayStates.isEmpty());
    QVERIFY(!w.home->isToggling());

    // The next press tries again and, with sing-box in place, connects.
    QVERIFY(w.installEngine());
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
  }

  void unparseableKeyEndsInError() {
    HomeWorld w;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    // A cached key that does not parse, for the region in use.
    VpnKey broken;
    broken.id = 1;
    broken.connectionKey = QStringLiteral("vless://not-a-link");
    broken.createdAt = w.env.clock.now();
    w.run(w.env.secure->saveKeyCache(broken.toJson()));
    w.env.store->setString(keys::cachedKeyRegion, QStringLiteral("nl"));
    w.env.store->setInt(keys::cachedKeyUserId, w.userId);
    w.createHome();
    w.server.failNext(ApiEndpoints::devices, 5, 500);
    w.run(w.home->loadExistingKey());
    QCOMPARE(w.state().currentKey->connectionKey, broken.connectionKey);
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage, QStringLiteral("Failed to parse VLESS URI"));
  }

  void trayToggleUsesTheSettings() {
    HomeWorld w;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    w.settings.routingOptions.bypassRussianDomains = false;
    w.settings.routingOptions.strictRoute = true;
    w.createHome();
    w.tray.requestToggle();
    QVERIFY(w.waitFor([&] { return w.state().vpnStatus == VpnStatus::connected; }, 1min));
    QVERIFY(w.waitFor([&] { return !w.home->isToggling(); }, 1min));
    QCOMPARE(w.engine->routingOptions(), w.settings.routingOptions);
    w.tray.requestToggle();
    QVERIFY(w.waitFor([&] { return w.state().vpnStatus == VpnStatus::disconnected; }, 1min));
  }
};

QTEST_GUILESS_MAIN(TestHomeConnect)
#include "tst_home_connect.moc"
