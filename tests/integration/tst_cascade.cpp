#include "core/storage/pref_keys.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "session_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace lirano;
using namespace std::chrono_literals;

namespace {

const QString listPath = QStringLiteral("/vpn-keys/cascade/list");
const QString createPath = QStringLiteral("/vpn-keys/cascade/create");

// A key set as an earlier run left it in the cache.
Json cachedSet(const QString &deviceId) {
  Json relay = {{"relay_id", "old-1"},
                {"relay_ip", "10.9.9.9"},
                {"port", 443},
                {"connection_key", "vless://old"}};
  Json country = {
      {"country", "fi"}, {"label", "Финляндия"}, {"emoji", ""}, {"relays", Json::array({relay})}};
  return Json{{"device_id", toStd(deviceId)},
              {"countries", Json::array({country})},
              {"fetched_at", "2026-01-10T08:00:00.000"}};
}

struct CascadeFixture : test::SessionFixture {
  std::unique_ptr<CascadeKeysNotifier> cascade;
  QList<CascadeState> seen;
  QString deviceId;

  // Signed in with this computer bound; provisioning far from done unless said otherwise.
  explicit CascadeFixture(int provisioningDelaySec = 100000) {
    server.setProvisioningDelay(provisioningDelaySec);
    signedInUser();
    bindThisComputer();
    deviceId = myDeviceId();
    server.clearRequestLog();
  }
  CascadeKeysNotifier &make() {
    cascade = std::make_unique<CascadeKeysNotifier>(
        CascadeDeps{*api, *env.secure, fingerprint, env.clock});
    QObject::connect(cascade.get(), &NotifierBase::changed, cascade.get(),
                     [this] { seen << cascade->state(); });
    return *cascade;
  }
  void storeCache(const Json &set) {
    run(env.secure->writeEntry(keys::cascadeKeysCache, dumpJson(set)));
  }
  std::optional<QString> cacheText() { return run(env.secure->readEntry(keys::cascadeKeysCache)); }
  void everyServerOffline() {
    for (int id : {11, 12, 21, 22, 31, 41})
      server.setServerOnline(id, false);
  }
};

} // namespace

class TestCascade : public QObject {
  Q_OBJECT

private slots:
  // A cached non-empty set: nothing is fetched, even straight after creation.
  void cachedSetSendsNothing() {
    CascadeFixture f;
    f.storeCache(cachedSet(f.deviceId));
    CascadeKeysNotifier &c = f.make();
    f.run(c.ensureKeys());
    QCOMPARE(f.server.requestCount(listPath), 0);
    QVERIFY(c.state().keys);
    QCOMPARE(c.state().keys->countries.first().country, QStringLiteral("fi"));
    QCOMPARE(c.state().keys->fetchedAt, QDateTime(QDate(2026, 1, 10), QTime(8, 0)));
    QVERIFY(!c.state().isLoading);
  }

  // The older plain entry is read when there is no scrambled one, and dropped once one is written.
  void plainCacheIsReadThenReplaced() {
    CascadeFixture f(0);
    f.env.store->setString(keys::cascadeKeysCache, dumpJson(cachedSet(f.deviceId)));
    CascadeKeysNotifier &c = f.make();
    f.run(c.cacheLoaded());
    QCOMPARE(c.state().keys->countries.first().country, QStringLiteral("fi"));
    f.run(c.ensureKeys(true));
    QVERIFY(c.state().keys->countries.size() > 1);
    QVERIFY(test::waitUntil([&] { return !f.env.store->contains(keys::cascadeKeysCache); }));
    QVERIFY(f.env.store->contains(SecureStorage::storedKey(keys::cascadeKeysCache)));
  }

  void unreadableCacheIsLogged() {
    CascadeFixture f;
    f.storeCache(Json{{"device_id", 5}});
    test::ConsoleCapture console;
    CascadeKeysNotifier &c = f.make();
    f.run(c.cacheLoaded());
    QVERIFY(!c.state().keys);
    QVERIFY(console.contains(QStringLiteral("CascadeKeys: cache load failed: ")));
  }

  // 1 + 30 empty lists and an empty create: the old set stays, with the error text.
  void emptyAfterPollingAndCreateKeepsOldSet() {
    CascadeFixture f;
    f.everyServerOffline(); // create finds no server to provision on
    f.storeCache(cachedSet(f.deviceId));
    const auto cacheBefore = f.cacheText();
    CascadeKeysNotifier &c = f.make();
    test::ConsoleCapture console;
    const qint64 start = f.env.clock.monotonicMs();
    f.run(c.ensureKeys(true));
    QCOMPARE(f.server.requestCount(listPath), 31);
    QCOMPARE(f.server.requestCount(createPath), 1);
    QCOMPARE(f.env.clock.monotonicMs() - start, qint64(90'000));
    QCOMPARE(c.state().error, std::optional(CascadeKeysNotifier::keptPreviousError()));
    QCOMPARE(c.state().error,
             std::optional<QString>(QStringLiteral(
                 "Не удалось получить конфигурацию. Старая конфигурация сохранена.")));
    QVERIFY(!c.state().isLoading);
    QCOMPARE(c.state().keys->countries.first().relays.first().relayId, QStringLiteral("old-1"));
    QCOMPARE(f.cacheText(), cacheBefore);
    QVERIFY(console.contains(
        QStringLiteral("CascadeKeys: list empty, polling for background provision")));
    QVERIFY(console.contains(
        QStringLiteral("CascadeKeys: still empty after polling, calling /cascade/create")));
    QVERIFY(console.contains(
        QStringLiteral("CascadeKeys: refresh ended empty, keeping previous cache")));
    // Loading was shown, with the old error cleared at its start.
    QVERIFY(f.seen.first().isLoading && !f.seen.first().error);
  }

  // Keys appear between the third and fourth poll: ready after ~12 s; that answer is stored.
  void readyOnTheFourthPoll() {
    CascadeFixture f;
    CascadeKeysNotifier &c = f.make();
    QObject context;
    f.env.clock.singleShot(10500ms, &context, [&] { f.server.provisionCascade(f.deviceId); });
    test::ConsoleCapture console;
    f.run(c.ensureKeys());
    QCOMPARE(f.server.requestCount(listPath), 5);
    QCOMPARE(f.server.requestCount(createPath), 0);
    QVERIFY(console.contains(QStringLiteral("CascadeKeys: ready after ~12s")));
    QVERIFY(c.state().keys);
    QVERIFY(!c.state().keys->countries.isEmpty());
    QCOMPARE(c.state().keys->deviceId, f.deviceId);
    QVERIFY(!c.state().error && !c.state().isLoading);
    QVERIFY(test::waitUntil([&] { return f.cacheText().has_value(); }));
    const auto cached = parseJson(*f.cacheText());
    QCOMPARE(CascadeKeys::fromJson(*cached, QDateTime()), *c.state().keys);
  }

  // The server's "fetched_at" gives way to the local time of the fetch.
  void fetchedAtIsTheLocalFetchTime() {
    CascadeFixture f(0);
    f.env.clock.advance(2h); // far from the server's own clock
    CascadeKeysNotifier &c = f.make();
    f.run(c.ensureKeys());
    QCOMPARE(f.server.requestCount(listPath), 1);
    QCOMPARE(c.state().keys->fetchedAt, f.env.clock.now());
  }

  void twoCallersShareOneRun() {
    CascadeFixture f(0);
    CascadeKeysNotifier &c = f.make();
    auto first = c.ensureKeys();
    auto second = c.ensureKeys(true); // joins the running one; its force is not looked at
    QVERIFY(c.isRunning());
    f.run(std::move(first));
    f.run(std::move(second));
    QCOMPARE(f.server.requestCount(listPath), 1);
    QVERIFY(!c.isRunning());
    // Later calls: nothing without force, a new run with it.
    f.run(c.ensureKeys());
    QCOMPARE(f.server.requestCount(listPath), 1);
    f.run(c.ensureKeys(true));
    QCOMPARE(f.server.requestCount(listPath), 2);
  }

  void failedFetchKeepsKeysWithTheFailureText() {
    CascadeFixture f;
    f.storeCache(cachedSet(f.deviceId));
    CascadeKeysNotifier &c = f.make();
    f.server.failNext(listPath, 1, 500);
    test::ConsoleCapture console;
    f.run(c.ensureKeys(true));
    QVERIFY(c.state().error && !c.state().error->isEmpty());
    QVERIFY(!c.state().isLoading);
    QCOMPARE(c.state().keys->countries.first().country, QStringLiteral("fi"));
    QVERIFY(console.contains(QStringLiteral("CascadeKeys: fetch failed: ")));
    // The next successful run clears the error.
    f.server.provisionCascade(f.deviceId);
    f.run(c.ensureKeys(true));
    QVERIFY(!c.state().error);
    QVERIFY(c.state().keys->countries.size() > 1);
  }
};

QTEST_GUILESS_MAIN(TestCascade)
#include "tst_cascade.moc"
