// The device's key: loading at start, the key cache, activation after a reinstall, clearing.
#include "core/api/api_endpoints.h"
#include "core/storage/secure_storage.h"
#include "home_steps.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// Reads the cache back from secure storage rather than from the state, so a test can compare what
// was persisted with what is in memory. The result can be empty, so a test that dereferences it at
// once relies on a cache having been written.
std::optional<Json> keyCache(HomeWorld &w) {
  return w.run(w.env.secure->getKeyCache());
}

// The id 4242 marks where a key came from: found in the state it shows that the cache was used,
// and its absence shows that the cache was passed over.
VpnKey staleKey(HomeWorld &w) {
  VpnKey k;
  k.id = 4242;
  k.serverId = 99;
  k.connectionKey = testLink();
  k.createdAt = w.env.clock.now();
  return k;
}

} // namespace

// The start tests fill secure storage and the plain store before createHome(), because the home
// already reads from them while it is created. The device's key comes later, through a separate
// loadExistingKey().
class TestHomeKey : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  void anotherUsersCacheIsDroppedFirst() {
    HomeWorld w;
    w.signInAndBind();
    w.run(w.env.secure->saveKeyCache(staleKey(w).toJson()));
    // The owner of the cache is stored apart from the key. 999 is not the signed-in user, so the
    // load has to drop the cached key before it can reach the state.
    w.env.store->setInt(keys::cachedKeyUserId, 999);
    w.createHome();
    w.run(w.home->loadExistingKey());
    QVERIFY(consoleLines().contains(
        QStringLiteral("VPN: user changed (999 → %1), clearing key cache").arg(w.userId)));
    QVERIFY(w.state().currentKey);
    QVERIFY(w.state().currentKey->id != 4242); // never read from the stale cache
    // Dropping the cache is not enough: the new key is stored under the signed-in user's id, so
    // that the next start does not see a change of user again.
    QCOMPARE(w.env.store->getInt(keys::cachedKeyUserId), w.userId);
    QCOMPARE(fromStd((*keyCache(w))["connection_key"].get<std::string>()),
             w.state().currentKey->connectionKey);
    QVERIFY(!w.state().isLoadingKey);
  }

  void cachedKeyWithBackendDown() {
    HomeWorld w;
    w.signInAndBind();
    VpnKey cached = staleKey(w);
    w.run(w.env.secure->saveKeyCache(cached.toJson()));
    // Here the owner matches, so the cached key may be used.
    w.env.store->setInt(keys::cachedKeyUserId, w.userId);
    w.createHome();
    // The flag is already set before the load begins, so the false below shows that the load
    // cleared it even though the backend gave nothing.
    QVERIFY(w.state().isLoadingKey);
    // Both ways to a fresh key are cut, the device lookup and the activation through switchRegion.
    // Ten drops each leave room for repeated requests within one load.
    w.server.dropNext(ApiEndpoints::devices, 10);
    w.server.dropNext(ApiEndpoints::switchRegion, 10);
    w.run(w.home->loadExistingKey());
    QCOMPARE(w.state().currentKey->id, 4242);
    QVERIFY(!w.state().isLoadingKey);
    // A failed load must leave the stored copy alone, or the next start without a backend would
    // have no key.
    QCOMPARE((*keyCache(w))["id"].get<qint64>(), 4242);
    QVERIFY(consoleLines().contains(QStringLiteral("VPN: server unavailable, using cached key")));
  }

  void noKeyAndBackendDownMeansNoRetry() {
    HomeWorld w;
    w.signInAndBind();
    w.createHome();
    w.server.dropNext(ApiEndpoints::devices, 100);
    w.run(w.home->loadExistingKey());
    QVERIFY(!w.state().currentKey);
    QVERIFY(!w.state().isLoadingKey);
    // One load may ask more than once, so the count is taken after it has ended. The 30 seconds
    // that follow must add nothing to it.
    const int asked = w.requests(ApiEndpoints::devices);
    w.wait(30s);
    QCOMPARE(w.requests(ApiEndpoints::devices), asked);
  }

  void freshInstallGetsItsKeyActivated() {
    HomeWorld w;
    w.signInAndBind();
    w.createHome();
    w.run(w.home->loadExistingKey());
    QVERIFY(w.state().currentKey);
    QCOMPARE(w.requests(ApiEndpoints::switchRegion), 1);
    const auto asked = w.logged(ApiEndpoints::switchRegion).first();
    QVERIFY(asked.value("query").toString().contains(QStringLiteral("region_code=nl")));
    QVERIFY(consoleLines().contains(
        QStringLiteral("VPN: key activated via switchRegion after reinstall")));
    QCOMPARE(w.state().deviceDisplayName, QStringLiteral("Windows TESTPC"));
    QCOMPARE(w.state().deviceType, QStringLiteral("computer"));
    QCOMPARE(fromStd((*keyCache(w))["connection_key"].get<std::string>()),
             w.state().currentKey->connectionKey);
    // A second load with the key in memory activates nothing.
    w.run(w.home->loadExistingKey());
    // The log is not cleared in between, so 1 is still the request of the first load.
    QCOMPARE(w.requests(ApiEndpoints::switchRegion), 1);
  }

  void unboundDeviceClearsAnEmptyState() {
    HomeWorld w;
    w.signInAndBind(false);
    // An entry that exists but holds no key must count as no key, not as a cached one.
    w.run(w.env.secure->saveKeyCache(Json::object()));
    w.createHome();
    w.run(w.home->loadExistingKey());
    QVERIFY(!w.state().currentKey);
    QVERIFY(!w.state().isLoadingKey);
    // An unbound device must not obtain a key through activation.
    QCOMPARE(w.requests(ApiEndpoints::switchRegion), 0);
  }

  // No loadExistingKey() here: creating the home has to restore the main key and remove the native
  // fallback's leftovers by itself.
  void startupRestoresTheMainKeyAndDropsNativeFallback() {
    HomeWorld w;
    w.signInAndBind();
    w.run(w.env.secure->writeEntry(keys::windowsMainConnectionKey, testLink()));
    w.env.store->setString(keys::windowsMainRegion, QStringLiteral("de"));
    w.env.store->setBool(keys::nativeFallbackActive, true);
    w.env.store->setString(keys::fallbackConnectionKey, testLink());
    w.createHome();
    QVERIFY(w.fallback().mainKey());
    // Only the link and the region are stored for the main key, so the key rebuilt from them has
    // id 0 instead of one from the backend.
    QCOMPARE(w.fallback().mainKey()->id, 0);
    QCOMPARE(w.fallback().mainKey()->connectionKey, testLink());
    QCOMPARE(w.fallback().mainRegion(), QStringLiteral("de"));
    QCOMPARE(w.env.store->getBool(keys::nativeFallbackActive), false);
    QVERIFY(!w.env.store->contains(keys::fallbackConnectionKey));
    // A restored main key alone does not mean that a fallback is in use.
    QVERIFY(!w.state().isOnFallback);
    QCOMPARE(w.fallback().fallbackAttempts(), 0);
  }

  void clearKeyKeepsTheRegions() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    // Planted after createHome(), which can remove this entry itself at start, so its absence
    // below is the work of clearKey().
    w.env.store->setString(keys::fallbackConnectionKey, testLink());
    const auto regions = w.state().regions;
    // Called with the tunnel up: clearing the key also has to stop the engine and the statistics
    // timer and turn the tray off.
    w.run(w.home->clearKey());
    QCOMPARE(w.state().vpnStatus, VpnStatus::disconnected);
    QVERIFY(!w.state().currentKey);
    QVERIFY(!w.state().isLoadingKey);
    QVERIFY(!w.state().deviceDisplayName);
    QCOMPARE(w.state().regions.size(), regions.size());
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl"));
    QVERIFY(!w.engine->isRunning());
    QVERIFY(!w.inside().statsTimerActive());
    QVERIFY(!w.env.store->contains(keys::fallbackConnectionKey));
    const auto cache = keyCache(w);
    // A removed entry and an empty object both count as cleared.
    QVERIFY(!cache || cache->empty());
    QCOMPARE(w.trayStates.last(), QStringLiteral("off"));
    QVERIFY(consoleLines().contains(QStringLiteral("VPN: key cleared")));
  }
};

QTEST_GUILESS_MAIN(TestHomeKey)
#include "tst_home_key.moc"
