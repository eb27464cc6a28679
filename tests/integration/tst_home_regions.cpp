// Regions: cached then fresh list, TCP latency probes and their order, the random choice, and
// the region switch.
#include "core/api/api_endpoints.h"
#include "core/storage/secure_storage.h"
#include "home_steps.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the list, so a comparison with the result checks the sorting as well as the
// members.
QStringList codes(const QList<RegionInfo> &list) {
  QStringList out;
  for (const auto &r : list)
    out << r.code;
  return out;
}

// The pointer leads into the given list and is valid only while that list lives unchanged. It is
// null for an unknown code, and the callers here dereference it without a check.
const RegionInfo *find(const QList<RegionInfo> &list, const QString &code) {
  for (const auto &r : list)
    if (r.code == code)
      return &r;
  return nullptr;
}

} // namespace

// The region list is loaded when the home is created, so ping hosts, failures and stored choices
// are set before createHome(). signInAndBind() leaves a chosen region and a cached list behind;
// tests that need neither remove them first.
class TestHomeRegions : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  void measuredAndSorted() {
    HomeWorld w;
    w.signInAndBind();
    QTcpServer alt; // a ping host with its own port
    // Port 0 lets the system pick a free port. The listener has to stay alive until the probes are
    // done, since its destructor closes the port.
    QVERIFY(alt.listen(QHostAddress::LocalHost, 0));
    w.server.setRegionPingHost(QStringLiteral("de"),
                               QStringLiteral("127.0.0.1:%1").arg(alt.serverPort()));
    w.createHome();
    const auto regions = w.state().regions;
    // Reachable first, the unmeasured one as 9999 ms, the failed one last.
    QCOMPARE(codes(regions), (QStringList{"nl", "de", "tr", "fi"}));
    QCOMPARE(find(regions, "nl")->pingMs, 0); // virtual time stands still on loopback
    QCOMPARE(find(regions, "de")->pingMs, 0);
    // No value means not measured and -1 means a failed probe. The two must stay distinct, because
    // the order treats them differently.
    QVERIFY(!find(regions, "tr")->pingMs);
    QCOMPARE(find(regions, "fi")->pingMs, -1);
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl")); // chosen before: no random pick
    // The cache holds the backend's answer as it came, without the sorting and the measured times.
    QCOMPARE(w.env.store->getString(keys::cachedRegions), dumpJson(w.run(w.api->getRegions())));
  }

  void noChoiceTakesARandomReachableRegion() {
    HomeWorld w;
    w.signInAndBind();
    w.env.store->remove(keys::selectedRegion);
    w.env.store->remove(keys::cachedRegions);
    // A name under .invalid never resolves, so the probe of nl fails. With fi failing too and tr
    // unmeasured, de is the only reachable region and the random pick has one possible result.
    w.server.setRegionPingHost(QStringLiteral("nl"), QStringLiteral("nl-ping.lirano.invalid"));
    w.createHome();
    QVERIFY(w.waitFor([&] { return w.state().selectedRegionCode == QStringLiteral("de"); }, 10s));
    QVERIFY(consoleLines().contains(QStringLiteral("VPN: auto-selected random region de")));
    // An automatic pick is not stored, so it cannot pass for the user's own choice at the next
    // start.
    QVERIFY(!w.env.store->contains(keys::selectedRegion));
  }

  void noReachableRegionKeepsTheFirst() {
    HomeWorld w;
    w.signInAndBind();
    w.env.store->remove(keys::selectedRegion);
    w.env.store->remove(keys::cachedRegions);
    w.server.setRegionPingHost(QStringLiteral("nl"), QStringLiteral("nl-ping.lirano.invalid"));
    w.server.setRegionPingHost(QStringLiteral("de"), QStringLiteral("de-ping.lirano.invalid"));
    w.createHome();
    // A failed region at the end shows that the probes have finished and the list is sorted, so
    // the selection checked next is not just an early value.
    QCOMPARE(w.state().regions.last().pingMs, -1);
    // The first region of the list as received is kept, although its own probe failed. In the
    // sorted list the unmeasured tr comes before it.
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl"));
  }

  void cachedListStaysWhenTheBackendIsDown() {
    HomeWorld w;
    w.signInAndBind();
    w.server.failNext(ApiEndpoints::regions, 1, 503);
    // de is not the first of the list, so finding it selected below cannot be the default.
    w.env.store->setString(keys::selectedRegion, QStringLiteral("de"));
    w.createHome();
    // Without measurements the cached order stays: fi is still ahead of tr, unlike in
    // measuredAndSorted().
    QCOMPARE(codes(w.state().regions), (QStringList{"nl", "de", "fi", "tr"}));
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("de"));
    QCOMPARE(w.state().selectedRegion()->name, QStringLiteral("Германия"));
    QVERIFY(!w.state().regions.first().pingMs); // nothing measured without a fresh list
  }

  void switchingRegions() {
    HomeWorld w;
    QVERIFY(readyHome(w));
    w.run(w.home->loadExistingKey());
    // Loading the key may itself have called switchRegion, so the counts below start from an empty
    // log.
    w.server.clearRequestLog();

    // The region already chosen: nothing to do.
    QVERIFY(w.run(w.home->selectRegion(QStringLiteral("nl"))));
    QCOMPARE(w.requests(ApiEndpoints::switchRegion), 0);

    QVERIFY(w.run(w.home->selectRegion(QStringLiteral("de"))));
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("de"));
    QVERIFY(!w.state().isRegionSwitching);
    // The tens of a server id give its region here: 21 / 10 and 22 / 10 are both 2 in integer
    // division.
    QCOMPARE(*w.state().currentKey->serverId / 10, 2); // a server in "de"
    QCOMPARE(w.env.store->getString(keys::selectedRegion), QStringLiteral("de"));
    // The chosen region and the region of the cached key are separate entries and have to move
    // together, or a later start would pair the choice with a key of another region.
    QCOMPARE(w.env.store->getString(keys::cachedKeyRegion), QStringLiteral("de"));
    const Json cache = *w.run(w.env.secure->getKeyCache());
    QCOMPARE(fromStd(cache["region_code"].get<std::string>()), QStringLiteral("de"));
    // The exact number of fields makes the test fail when one is added or lost, so a change of the
    // cache format has to be repeated here.
    QCOMPARE(cache.size(), size_t(7));
    QVERIFY(consoleLines().contains(
        QStringLiteral("VPN: switched to region de, key %1").arg(w.state().currentKey->id)));

    // The next connect uses the new key without asking for it.
    w.connect();
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    QCOMPARE(w.requests(ApiEndpoints::devices), 0);

    // While connected a switch is refused and changes nothing.
    QVERIFY(!w.run(w.home->selectRegion(QStringLiteral("fi"))));
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("de"));
    // The total since the log was cleared: none for nl, one for de, and none for fi, which was
    // refused before a request went out.
    QCOMPARE(w.requests(ApiEndpoints::switchRegion), 1);
  }

  void switchRefusedForLapsedSubscription() {
    HomeWorld w;
    w.signInAndBind();
    w.createHome();
    w.run(w.home->loadExistingKey());
    // Taken while the subscription is still valid, to show that a refused switch leaves the old
    // key in place.
    const QString key = w.state().currentKey->connectionKey;
    w.server.setSubscription(w.userId, QStringLiteral("trial"),
                             QDateTime::currentDateTimeUtc().addDays(-1));
    QVERIFY(!w.run(w.home->selectRegion(QStringLiteral("fi"))));
    QCOMPARE(w.state().errorMessage, QStringLiteral("Подписка истекла. Продлите подписку."));
    QCOMPARE(w.state().selectedRegionCode, QStringLiteral("nl"));
    QCOMPARE(w.state().currentKey->connectionKey, key);
    QVERIFY(!w.state().isRegionSwitching);

    // The subscription is still lapsed, but the forced 500 comes in place of that refusal. The
    // message has to follow the latest answer and replace the earlier one.
    w.server.failNext(ApiEndpoints::switchRegion, 1, 500);
    QVERIFY(!w.run(w.home->selectRegion(QStringLiteral("fi"))));
    QCOMPARE(w.state().errorMessage, QStringLiteral("Сервер недоступен"));
  }
};

QTEST_GUILESS_MAIN(TestHomeRegions)
#include "tst_home_regions.moc"
