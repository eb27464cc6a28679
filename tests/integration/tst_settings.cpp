/*
 * Exercises the settings controller against a test server and a preference store: what it loads,
 * what its setters write, and when it fetches the two domain lists. Constructing the controller is
 * enough to load the saved choices and start the downloads they call for, so each test seeds the
 * store and the server's answers before make(). Downloads finish later, so request counts and
 * cached lists are read only after downloadsDone(). The store is the shared ground: tests write
 * keys to steer the controller and read them back to see what it persisted.
 */
#include "core/storage/pref_keys.h"
#include "features/settings/settings_notifier.h"
#include "session_fixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace lirano;

namespace {

// Request paths of the two lists, used both to count requests and to make the server fail or drop
// them.
const QString bypassPath = QStringLiteral("/settings/bypass-ru-domains");
const QString adblockPath = QStringLiteral("/settings/adblock-domains");

// The controller is a member of the derived struct, so it is destroyed before the inherited store
// and server it works with.
struct SettingsFixture : test::SessionFixture {
  std::unique_ptr<SettingsNotifier> settings;

  // Call this after seeding the store, since the choices are read during construction. A second
  // call destroys the previous controller, and references to it from an earlier call then dangle.
  // The client factory captures this, so the fixture has to stay where it is.
  SettingsNotifier &make() {
    settings = std::make_unique<SettingsNotifier>(
        SettingsDeps{*env.store, [this] { return std::make_unique<ApiClient>(apiContext()); }});
    return *settings;
  }
  // Needs make() first, as it dereferences the controller. The count is also zero when no download
  // was started, so tests that expect none can call it too.
  bool downloadsDone() {
    return test::waitUntil([this] { return settings->downloadsInFlight() == 0; });
  }
};

} // namespace

class TestSettings : public QObject {
  Q_OBJECT

private slots:
  void emptyStoreDefaultsAndOnlyBypassListDownloaded() {
    SettingsFixture f;
    f.server.setDomainList(QStringLiteral("bypass-ru"), 7,
                           {QStringLiteral("ya.ru"), QStringLiteral("vk.com")},
                           {QStringLiteral(".*\\.ru$")});
    // Capturing starts before make(), because the download whose log line is checked below begins
    // there.
    test::ConsoleCapture console;
    const SettingsState &s = f.make().state();
    QVERIFY(s.bypassRussianDomains);
    QVERIFY(s.customBypassDomains.isEmpty() && s.blockedDomains.isEmpty());
    QVERIFY(s.autoFallback);
    QVERIFY(!s.adBlocking && !s.strictRoute);
    QCOMPARE(s.processTunnelMode, SplitTunnelMode::disabled);
    QVERIFY(s.processTunnelApps.isEmpty());
    QVERIFY(s.cascadeEnabled);
    QCOMPARE(s.cascadeCountry, QStringLiteral("auto"));
    // Compares the loaded state as a whole with a default-constructed one, so a field not named
    // above is covered too.
    QCOMPARE(s, SettingsState{});

    QVERIFY(f.downloadsDone());
    // With bypass on and ad blocking off by default, just the bypass list is requested.
    QCOMPARE(f.server.requestCount(bypassPath), 1);
    QCOMPARE(f.server.requestCount(adblockPath), 0);
    const auto cache = parseJson(*f.env.store->getString(keys::bypassRuDomainsCache));
    QCOMPARE(cache->at("version").get<int>(), 7);
    QCOMPARE(cache->at("domains").size(), size_t(2));
    QCOMPARE(cache->at("regex").size(), size_t(1));
    QVERIFY(!f.env.store->contains(keys::adblockDomainsCache));
    QVERIFY(console.contains(QStringLiteral("Bypass RU domains updated: v7, 2 domains")));
    // Loading writes nothing of the choices.
    QVERIFY(!f.env.store->contains(keys::bypassRu));
  }

  // Stored numbers outside 0 to 2 go to the nearer end: -1 becomes disabled (0) and 7 becomes
  // include (2).
  void storedChoicesAndModeClamp_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<SplitTunnelMode>("mode");
    QTest::newRow("1 exclude") << qint64(1) << SplitTunnelMode::exclude;
    QTest::newRow("2 include") << qint64(2) << SplitTunnelMode::include;
    QTest::newRow("-1 disabled") << qint64(-1) << SplitTunnelMode::disabled;
    QTest::newRow("7 include") << qint64(7) << SplitTunnelMode::include;
    QTest::newRow("0 disabled") << qint64(0) << SplitTunnelMode::disabled;
  }
  void storedChoicesAndModeClamp() {
    QFETCH(qint64, stored);
    QFETCH(SplitTunnelMode, mode);
    SettingsFixture f;
    f.env.store->setInt(keys::processTunnelMode, stored);
    // Both switches are the reverse of their defaults, so the request counts at the end are
    // reversed as well: one for the ad list, none for the bypass list.
    f.env.store->setBool(keys::bypassRu, false);
    f.env.store->setBool(keys::adBlocking, true);
    f.env.store->setStringList(keys::processTunnelApps, {QStringLiteral("chrome.exe")});
    f.env.store->setString(keys::cascadeCountry, QStringLiteral("de"));
    f.env.store->setString(keys::strictRoute, QStringLiteral("yes")); // wrong type: default
    const SettingsState &s = f.make().state();
    QCOMPARE(s.processTunnelMode, mode);
    QVERIFY(!s.bypassRussianDomains);
    QVERIFY(s.adBlocking);
    QVERIFY(!s.strictRoute);
    QCOMPARE(s.processTunnelApps, QStringList{QStringLiteral("chrome.exe")});
    QCOMPARE(s.cascadeCountry, QStringLiteral("de"));
    QVERIFY(f.downloadsDone());
    QCOMPARE(f.server.requestCount(adblockPath), 1);
    QCOMPARE(f.server.requestCount(bypassPath), 0);
  }

  void domainListOperations() {
    SettingsFixture f;
    // Bypass off, with ad blocking off by default, means no download runs beside the list calls.
    f.env.store->setBool(keys::bypassRu, false);
    SettingsNotifier &n = f.make();
    QSignalSpy changes(&n, &NotifierBase::changed);

    // An empty name is refused completely: no signal, and the key is not even created.
    n.addBypassDomain(QString());
    QCOMPARE(changes.size(), 0);
    QVERIFY(!f.env.store->contains(keys::bypassDomains));

    n.addBypassDomain(QStringLiteral("example.com"));
    n.addBypassDomain(QStringLiteral("second.org"));
    QCOMPARE(changes.size(), 2);
    n.addBypassDomain(QStringLiteral("example.com")); // already listed: nothing
    QCOMPARE(changes.size(), 2);
    n.addBypassDomain(QStringLiteral("Example.com")); // differs in case: added
    const QStringList expected{QStringLiteral("example.com"), QStringLiteral("second.org"),
                               QStringLiteral("Example.com")};
    QCOMPARE(n.state().customBypassDomains, expected);
    // Comparing optionals also fails when the key is missing, and the order shows that new names
    // are appended.
    QCOMPARE(f.env.store->getStringList(keys::bypassDomains), std::optional(expected));

    n.removeBypassDomain(QStringLiteral("second.org"));
    const QStringList afterRemove{QStringLiteral("example.com"), QStringLiteral("Example.com")};
    QCOMPARE(n.state().customBypassDomains, afterRemove);

    // Removing what is not listed still writes the list.
    QVERIFY(!f.env.store->contains(keys::blockedDomains));
    n.removeBlockedDomain(QStringLiteral("absent.com"));
    // An optional holding an empty list differs from an absent key, so this proves that the write
    // took place.
    QCOMPARE(f.env.store->getStringList(keys::blockedDomains), std::optional(QStringList{}));
    n.addBlockedDomain(QStringLiteral("ads.net"));
    QCOMPARE(n.state().blockedDomains, QStringList{QStringLiteral("ads.net")});
    QVERIFY(n.state().customBypassDomains == afterRemove); // the other list untouched
  }

  // Every setter shows the new value at once and persists it; a restart reads it back.
  void settersPersist() {
    SettingsFixture f;
    SettingsNotifier &n = f.make();
    QVERIFY(f.downloadsDone());
    n.setAutoFallback(false);
    n.setStrictRoute(true);
    n.setCascadeEnabled(false);
    n.setCascadeCountry(QStringLiteral("nl"));
    n.setProcessTunnelMode(SplitTunnelMode::include);
    n.setProcessTunnelApps({QStringLiteral("telegram.exe"), QStringLiteral("steam.exe")});
    n.setBypassRussianDomains(false);
    QVERIFY(f.downloadsDone());
    // The mode is stored as its number, include being 2, which matches the table the loading test
    // uses.
    QCOMPARE(f.env.store->getInt(keys::processTunnelMode), std::optional<qint64>(2));

    // The second controller is built from the reopened store, so equal states mean the values were
    // persisted and not just held in memory.
    f.env.reopenStore();
    SettingsNotifier again(
        SettingsDeps{*f.env.store, [&f] { return std::make_unique<ApiClient>(f.apiContext()); }});
    QCOMPARE(again.state(), n.state());

    // In include mode the chosen apps go into includedProcesses and the excluded list stays empty.
    const VpnRoutingOptions r = again.state().toRoutingOptions();
    QVERIFY(!r.bypassRussianDomains);
    QVERIFY(r.strictRoute);
    QCOMPARE(r.includedProcesses,
             (QStringList{QStringLiteral("telegram.exe"), QStringLiteral("steam.exe")}));
    QVERIFY(r.excludedProcesses.isEmpty());
  }

  void adBlockingSwitchDownloadsEachTimeItTurnsOn() {
    SettingsFixture f;
    f.env.store->setBool(keys::bypassRu, false);
    f.server.setDomainList(QStringLiteral("adblock"), 3, {QStringLiteral("ads.example")});
    SettingsNotifier &n = f.make();
    n.setAdBlocking(true);
    QVERIFY(n.state().adBlocking);
    QVERIFY(f.downloadsDone());
    QCOMPARE(f.server.requestCount(adblockPath), 1);
    // Kept as text so that the comparison after switching off notices any rewrite that changes the
    // cache.
    const QString cache = *f.env.store->getString(keys::adblockDomainsCache);

    n.setAdBlocking(false);
    QVERIFY(f.downloadsDone());
    QCOMPARE(f.server.requestCount(adblockPath), 1);
    QCOMPARE(*f.env.store->getString(keys::adblockDomainsCache), cache); // kept when off
    // Turning the switch on again downloads afresh although a cache is present, taking the count
    // from 1 to 2.
    n.setAdBlocking(true);
    QVERIFY(f.downloadsDone());
    QCOMPARE(f.server.requestCount(adblockPath), 2);
  }

  // A failed download leaves the earlier cache exactly as it was.
  void failedDownloadKeepsCacheByteForByte() {
    SettingsFixture f;
    const QString earlier = QStringLiteral(R"({"version":1,"domains":["old.ru"],"regex":[]})");
    f.env.store->setString(keys::bypassRuDomainsCache, earlier);
    // One failure is enough here: a 500 is not followed by a second attempt, which would succeed
    // and replace the cache.
    f.server.failNext(bypassPath, 1, 500);
    test::ConsoleCapture console;
    SettingsNotifier &n = f.make();
    QVERIFY(f.downloadsDone());
    QCOMPARE(*f.env.store->getString(keys::bypassRuDomainsCache), earlier);
    QVERIFY(console.contains(QStringLiteral("Bypass RU domains fetch failed (using cache): ")));

    // Two drops cover the first attempt and its retry; with one, the retry could be answered and
    // the cache overwritten.
    f.server.dropNext(bypassPath, 2); // no answer, also not on the retry
    n.setBypassRussianDomains(true);
    QVERIFY(f.downloadsDone());
    QCOMPARE(*f.env.store->getString(keys::bypassRuDomainsCache), earlier);
    QVERIFY(n.state().bypassRussianDomains); // the switch itself stays on
  }

  // copyWith() without arguments gives an equal state. With arguments, the named fields change in
  // the copy, the others are carried over, and the source keeps its values.
  void copyWithSemantics() {
    SettingsState s;
    s.customBypassDomains = {QStringLiteral("a.ru")};
    s.processTunnelMode = SplitTunnelMode::exclude;
    QCOMPARE(s.copyWith(), s);
    const SettingsState t =
        s.copyWith({.adBlocking = true, .cascadeCountry = QStringLiteral("fi")});
    QVERIFY(t.adBlocking);
    QCOMPARE(t.cascadeCountry, QStringLiteral("fi"));
    QCOMPARE(t.customBypassDomains, s.customBypassDomains);
    QCOMPARE(t.processTunnelMode, SplitTunnelMode::exclude);
    QVERIFY(!s.adBlocking);
  }
};

// A core application supplies the event loop that downloads and signals need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
