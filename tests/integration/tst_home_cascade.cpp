// The cascade connection: relay choice, texts, failures, and the real cascade key store.
#include "core/api/api_endpoints.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/home_provider.h"
#include "home_steps.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// Host and port are the same for each relay, so the tests tell relays apart by id and link.
CascadeRelayInfo relay(const QString &id, const QString &link) {
  return CascadeRelayInfo{id, QStringLiteral("127.0.0.1"), 443, link};
}

// The settings are in place before the home is created. The result lets a failed engine
// installation stop the calling test through QVERIFY.
[[nodiscard]] bool cascadeWorld(HomeWorld &w) {
  w.signInAndBind();
  VERIFY_OR_FALSE(w.installEngine());
  w.settings.cascadeEnabled = true;
  w.settings.cascadeCountry = QStringLiteral("auto");
  w.createHome();
  return true;
}

} // namespace

class TestHomeCascade : public QObject {
  Q_OBJECT
private slots:
  // QtTest calls init before each test function and each data row, so the skip applies to them one
  // by one.
  void init() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
  }

  // "auto" matches neither "nl" nor "de", so the first country in the list is taken. Both relays
  // share one link, which leaves the relay id as the proof of the choice.
  void unknownCountryUsesTheFirst() {
    HomeWorld w;
    w.cascade.countries = {{"nl", "Нидерланды", {relay("msk-1-nl", testLink())}},
                           {"de", "Германия", {relay("msk-1-de", testLink())}}};
    QVERIFY(cascadeWorld(w));
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.state().cascadeRelayId, QStringLiteral("msk-1-nl"));
    QCOMPARE(w.state().fallbackMessage, QStringLiteral("Каскадное подключение: Нидерланды"));
    QVERIFY(!w.state().isOnFallback);
    QVERIFY(w.engine->isRunning());
    QCOMPARE(w.cascade.ensureCalls, 1);
    QCOMPARE(w.requests(ApiEndpoints::devices), 0); // the device key is not used
    QVERIFY(w.health().contains(QStringLiteral("CASCADE: connect country=auto")));
    QVERIFY(w.health().contains(QStringLiteral("CASCADE: relay msk-1-nl OK")));
    QVERIFY(!w.health().join('\n').contains(QStringLiteral("vless://")));

    w.run(w.home->toggle());
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.state().cascadeRelayId);
  }

  // A wake-up restarts the relay that ran, not the device's own key under the relay's name.
  void wakeUpRestartsTheRelay() {
    HomeWorld w;
    // The changed characters before the @ make this link differ from testLink(), so runningLink
    // can show which key the engine really uses.
    const QString relayKey = testLink().replace(QStringLiteral("4a5b@"), QStringLiteral("4a52@"));
    w.cascade.countries = {{"nl", "Нидерланды", {relay("msk-1-nl", relayKey)}}};
    QVERIFY(cascadeWorld(w));
    w.run(w.home->loadExistingKey()); // the device's own key is at hand as well
    QVERIFY(w.state().currentKey);
    w.connect();
    QCOMPARE(w.state().cascadeRelayId, QStringLiteral("msk-1-nl"));
    QCOMPARE(w.engine->runningLink(), std::optional(relayKey));
    QVERIFY(w.home->meantToBeConnected());
    w.run(w.home->restartAfterResume());
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.state().cascadeRelayId, QStringLiteral("msk-1-nl"));
    // The id alone would not do: the state could still name the relay while the engine ran the
    // device's key.
    QCOMPARE(w.engine->runningLink(), std::optional(relayKey));
  }

  void countryWithoutRelays() {
    HomeWorld w;
    w.cascade.countries = {{"nl", "Нидерланды", {}}};
    QVERIFY(cascadeWorld(w));
    // The spy needs an existing home and must be attached before connect, or early events would be
    // missed. A count of zero shows that the failure came before any launch was reported.
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage,
             QStringLiteral("Нет доступных серверов для выбранной страны."));
    QCOMPARE(events.count(), 0);
  }

  void storeWithoutKeys_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("store failed") << "Нет подключения к серверу"
                                  << "Каскад недоступен: Нет подключения к серверу";
    QTest::newRow("nothing, no error") << ""
                                       << "Каскад недоступен. Отключите тумблер в настройках.";
  }
  void storeWithoutKeys() {
    QFETCH(QString, failure);
    QFETCH(QString, message);
    HomeWorld w;
    // An empty failure in the row leaves the field unset. No countries are given in either case,
    // so the rows differ only in whether there is an error text to append.
    if (!failure.isEmpty())
      w.cascade.failure = failure;
    QVERIFY(cascadeWorld(w));
    QSignalSpy events(&w.home->vpn(), &VpnService::statusEvent);
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage, message);
    QCOMPARE(events.count(), 0);
  }

  // Only relay "b" has a usable link, and the seed decides the order of attempts. If "b" comes
  // first, no parse failure is logged and the plain text is expected; if "a" or "c" comes before
  // it, at least one is logged and the text names a backup relay.
  void backupRelayNamedOnlyAfterTheFirstFailed() {
    bool sawFirst = false;
    bool sawBackup = false;
    // Seeds are tried until both outcomes have been seen, at most twelve. A new world for each
    // seed keeps the failure count to that attempt.
    for (quint32 seed = 1; seed <= 12 && !(sawFirst && sawBackup); ++seed) {
      HomeWorld w;
      const QString bad = QStringLiteral("vless://broken-link");
      w.cascade.countries = {
          {"de", "Германия", {relay("a", bad), relay("b", testLink()), relay("c", bad)}}};
      w.settings.cascadeCountry = QStringLiteral("de");
      QVERIFY(cascadeWorld(w));
      w.inside().seedRandom(seed);
      w.connect();
      QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
      QCOMPARE(w.state().cascadeRelayId, QStringLiteral("b"));
      const int failed =
          w.health().filter(QStringLiteral("failed: Failed to parse VLESS URI")).size();
      if (failed == 0) {
        sawFirst = true;
        QCOMPARE(w.state().fallbackMessage, QStringLiteral("Каскадное подключение: Германия"));
      } else {
        sawBackup = true;
        QCOMPARE(w.state().fallbackMessage, QStringLiteral("Каскад: Германия (резервный relay)"));
      }
    }
    // Without these two checks the loop could pass while only one of the branches was ever
    // exercised.
    QVERIFY(sawFirst);
    QVERIFY(sawBackup);
  }

  // With no usable link left, the message ends with the parse error in brackets, so the cause
  // stays visible to the user.
  void everyRelayFailing() {
    HomeWorld w;
    const QString bad = QStringLiteral("vless://broken-link");
    w.cascade.countries = {{"de", "Германия", {relay("a", bad), relay("c", bad)}}};
    QVERIFY(cascadeWorld(w));
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::error);
    QCOMPARE(w.state().errorMessage,
             QStringLiteral("Каскад недоступен. Попробуйте обычное подключение или повторите "
                            "позже. (Failed to parse VLESS URI)"));
  }

  void throughTheRealKeyStore() {
    HomeWorld w;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    w.server.provisionCascade(w.deviceId);
    CascadeKeysNotifier store(CascadeDeps{*w.api, *w.env.secure, w.fingerprint, w.env.clock});
    auto source = cascadeKeySourceOf(store);
    // The source must be set before createHome, so that the home is built with the real store in
    // place of the prepared test data.
    w.cascadeSource = source.get();
    w.settings.cascadeEnabled = true;
    w.settings.cascadeCountry = QStringLiteral("de");
    w.createHome();
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    // The first part of the id comes from the server's provisioning, so only the country ending is
    // checked.
    QVERIFY(w.state().cascadeRelayId->endsWith(QStringLiteral("-de")));
    QCOMPARE(w.requests(ApiEndpoints::cascadeList), 1);
    w.run(w.home->toggle());
    // The store and its source are declared after the world and are destroyed before it. The home
    // inside the world uses them, so it has to go first.
    w.home.reset();
  }
};

// The guiless main provides a QCoreApplication, and with it an event loop, without needing a
// display.
QTEST_GUILESS_MAIN(TestHomeCascade)
#include "tst_home_cascade.moc"
