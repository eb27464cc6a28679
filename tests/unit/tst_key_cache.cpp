/*
 * Runs KeyCache over a test environment's secure storage to pin what the stored JSON means. One
 * test takes the writers in turn over a single cache, so each step also shows that the earlier
 * content is gone. The other puts raw JSON into the storage beneath the cache and checks that the
 * key, the region and the link test are each judged separately.
 */
#include "core/models/json_decode.h"
#include "features/common/key_cache.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QTest>

using namespace lirano;

class TestKeyCache : public QObject {
  Q_OBJECT

private slots:
  // Each writer's form reads back through the one reader: the full key with its region, and
  // the emergency hour's link alone (no id, no time: 0 and the reading time).
  void writtenFormsReadBack() {
    test::TestEnv env;
    KeyCache cache(*env.secure);
    // The same moment goes to each read, so the time given to a bare link can be compared exactly.
    const QDateTime now = env.clock.now();

    VpnKey key;
    key.id = 7;
    key.serverId = 12;
    key.serverName = QStringLiteral("nl-2");
    key.connectionKey = QStringLiteral("vless://full");
    key.createdAt = now.addDays(-1);
    test::runTask(cache.save(key, QStringLiteral("nl")), &env.clock);
    CachedKey read = test::runTask(cache.read(now), &env.clock);
    QVERIFY(read.key);
    QCOMPARE(read.key->id, 7);
    QCOMPARE(read.key->serverId, std::optional<qint64>(12));
    QCOMPARE(read.key->connectionKey, key.connectionKey);
    QCOMPARE(read.key->createdAt, key.createdAt);
    QCOMPARE(read.regionCode, QStringLiteral("nl"));
    QVERIFY(test::runTask(cache.hasLink(), &env.clock));

    // Saving a bare link replaces the whole record: the id 7 and region nl from above must not
    // show through.
    test::runTask(cache.saveLink(QStringLiteral("vless://hour")), &env.clock);
    read = test::runTask(cache.read(now), &env.clock);
    QVERIFY(read.key);
    QCOMPARE(read.key->id, 0);
    QCOMPARE(read.key->connectionKey, QStringLiteral("vless://hour"));
    QVERIFY(read.key->isActive);
    QCOMPARE(read.key->createdAt, now);
    QVERIFY(read.regionCode.isEmpty());

    test::runTask(cache.clear(), &env.clock);
    // Clearing leaves an empty object in storage rather than no entry.
    QVERIFY(*test::runTask(env.secure->getKeyCache(), &env.clock) == Json::object());
    QVERIFY(!test::runTask(cache.read(now), &env.clock).key);
    QVERIFY(!test::runTask(cache.hasLink(), &env.clock));
  }

  // What another writer or an old version left: nothing usable is a missing key, never a throw.
  void unusableContentHoldsNoKey_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hasLink");
    QTest::addColumn<QString>("region");
    QTest::newRow("empty link") << R"({"connection_key": "", "region_code": "de"})" << false
                                << "de";
    QTest::newRow("link not text") << R"({"connection_key": 5})" << false << "";
    // The link test looks at the link alone, so it says yes here while the full read rejects the
    // text id.
    QTest::newRow("id not a number")
        << R"({"connection_key": "vless://x", "id": "7"})" << true << "";
    QTest::newRow("bad time") << R"({"connection_key": "vless://x", "created_at": "soon"})" << true
                              << "";
    QTest::newRow("region not text") << R"({"region_code": 3})" << false << "";
    QTest::newRow("not an object") << R"([1, 2])" << false << "";
  }
  void unusableContentHoldsNoKey() {
    QFETCH(QString, stored);
    QFETCH(bool, hasLink);
    QFETCH(QString, region);
    test::TestEnv env;
    KeyCache cache(*env.secure);
    // The parse result is dereferenced, so a new row must be well-formed JSON that is wrong only
    // in content or shape.
    test::runTask(env.secure->saveKeyCache(*parseJson(stored)), &env.clock);
    const CachedKey read = test::runTask(cache.read(env.clock.now()), &env.clock);
    QVERIFY(!read.key);
    QCOMPARE(read.regionCode, region);
    QCOMPARE(test::runTask(cache.hasLink(), &env.clock), hasLink);
  }
};

QTEST_GUILESS_MAIN(TestKeyCache)
#include "tst_key_cache.moc"
