// The connection controller's record and its pure rules: copyWith with its three exceptions,
// the selected region, ping targets, latency order, fallback requests, the switch-back
// back-off and the phases of the flows under way.
#include "features/home/home_phase.h"
#include "features/home/home_rules.h"
#include "features/home/home_state.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace lirano;
using namespace lirano::home;

namespace {

// Leaving out the ping gives an unmeasured region, which the ordering test below keeps apart from
// a failed one (-1) and from a measured 0.
RegionInfo region(const QString &code, std::optional<int> ping = std::nullopt) {
  RegionInfo r;
  r.code = code;
  r.name = code.toUpper();
  r.pingMs = ping;
  return r;
}

// Keeps the list's order, so one comparison checks both which regions are there and how they are
// sorted.
QStringList codes(const QList<RegionInfo> &list) {
  QStringList out;
  for (const auto &r : list)
    out << r.code;
  return out;
}

VpnKey key(qint64 id) {
  VpnKey k;
  k.id = id;
  k.connectionKey = QStringLiteral("vless://k%1").arg(id);
  return k;
}

} // namespace

// Qt Test runs the private slots one by one. A slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. The slots build their own records, so none
// depends on what another left behind.
class TestHomeRules : public QObject {
  Q_OBJECT
private slots:
  void initialRecord() {
    const HomeState s;
    QCOMPARE(s.vpnStatus, VpnStatus::disconnected);
    QVERIFY(!s.currentKey);
    QCOMPARE(s.stats, VpnStats{});
    // A new record already counts as loading its key, so "no key yet" at start-up can be told from
    // "no key after loading".
    QVERIFY(s.isLoadingKey);
    QVERIFY(!s.isOnFallback);
    QVERIFY(s.regions.isEmpty());
  }

  void copyWithKeepsWhatIsNotGivenExceptTheTwoMessages() {
    HomeState s;
    s.currentKey = key(7);
    s.errorMessage = QStringLiteral("Сервер недоступен");
    s.fallbackMessage = QStringLiteral("Резервный сервер");
    s.selectedRegionCode = QStringLiteral("nl");
    s.isOnFallback = true;
    s.cascadeRelayId = QStringLiteral("msk-1");
    s.regions = {region(QStringLiteral("nl"))};

    // Fields not named in the braces stay empty in the argument, and copyWith takes that as "keep
    // the old value". The two messages are the exception, which is why s was given both
    // beforehand.
    const HomeState c = s.copyWith({.vpnStatus = VpnStatus::connecting});
    QCOMPARE(c.vpnStatus, VpnStatus::connecting);
    QCOMPARE(c.currentKey->id, 7);
    QCOMPARE(c.selectedRegionCode, QStringLiteral("nl"));
    QVERIFY(c.isOnFallback);
    QCOMPARE(c.cascadeRelayId, QStringLiteral("msk-1"));
    QCOMPARE(c.regions.size(), 1);
    // Replaced on every copy: not giving them clears them.
    QVERIFY(!c.errorMessage);
    QVERIFY(!c.fallbackMessage);

    // s still holds its own two messages, so this also shows that given texts replace the old
    // ones.
    const HomeState given =
        s.copyWith({.errorMessage = QStringLiteral("x"), .fallbackMessage = QStringLiteral("y")});
    QCOMPARE(given.errorMessage, QStringLiteral("x"));
    QCOMPARE(given.fallbackMessage, QStringLiteral("y"));
  }

  // An empty cascadeRelayId in the argument means "keep", so it cannot also mean "remove". Removal
  // therefore needs a flag of its own.
  void relayClearedOnlyByItsFlag() {
    HomeState s;
    s.cascadeRelayId = QStringLiteral("msk-1");
    QCOMPARE(s.copyWith({.cascadeRelayId = QStringLiteral("spb-1")}).cascadeRelayId,
             QStringLiteral("spb-1"));
    QVERIFY(!s.copyWith({.clearCascadeRelayId = true}).cascadeRelayId);
    // The flag wins over a given relay.
    QVERIFY(!s.copyWith({.cascadeRelayId = QStringLiteral("spb-1"), .clearCascadeRelayId = true})
                 .cascadeRelayId);
  }

  void selectedRegion() {
    HomeState s;
    QVERIFY(!s.selectedRegion());
    s.selectedRegionCode = QStringLiteral("de");
    QVERIFY(!s.selectedRegion()); // no regions
    // "de" stands second on purpose: a lookup that just returned the first region would fail on
    // the next line.
    s.regions = {region(QStringLiteral("nl")), region(QStringLiteral("de"))};
    QCOMPARE(s.selectedRegion()->code, QStringLiteral("de"));
    s.selectedRegionCode = QStringLiteral("auto");
    QCOMPARE(s.selectedRegion()->code, QStringLiteral("nl")); // unknown code: the first region
    // Without a code there is no fallback to the first region, unlike with an unknown code.
    s.selectedRegionCode.reset();
    QVERIFY(!s.selectedRegion());
  }

  void pingTargets_data() {
    QTest::addColumn<QString>("pingHost");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // clang-format off
    QTest::newRow("port given") << "nl.example.net:8443" << "nl.example.net" << 8443;
    // A missing, unreadable or empty port does not void the target. The host is kept without its
    // colon and the port becomes 443.
    QTest::newRow("no port") << "nl.example.net" << "nl.example.net" << 443;
    QTest::newRow("port not a number") << "nl.example.net:abc" << "nl.example.net" << 443;
    QTest::newRow("empty port") << "nl.example.net:" << "nl.example.net" << 443;
    // clang-format on
  }
  void pingTargets() {
    QFETCH(QString, pingHost);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto t = pingTarget(pingHost);
    QVERIFY(t);
    QCOMPARE(t->host, host);
    // The cast gives both sides the type int, since QCOMPARE wants them alike.
    QCOMPARE(int(t->port), port);
  }
  // A missing host and an empty one are treated the same: there is nothing to ping, so no target
  // with a default port is made up.
  void noPingHostNoTarget() {
    QVERIFY(!pingTarget(std::nullopt));
    QVERIFY(!pingTarget(QString()));
  }

  void latencyOrder() {
    // 12000 lies above the 9999 that stands for "unmeasured", so "slower" must come after
    // "unmeasured" and still before the failed ones. Sorting by the raw number would put the two
    // -1 entries first.
    const QList<RegionInfo> list = {region("fail1", -1),  region("slow", 120),
                                    region("unmeasured"), region("fast", 15),
                                    region("fail2", -1),  region("slower", 12000)};
    // Failed last (in their order), unmeasured counts as 9999 ms.
    QCOMPARE(codes(sortedByLatency(list)),
             (QStringList{"fast", "slow", "unmeasured", "slower", "fail1", "fail2"}));
    // This function filters without sorting: "slow" stays ahead of "fast" as in the input, and the
    // unmeasured region is left out along with the failed ones.
    QCOMPARE(reachableCodes(list), (QStringList{"slow", "fast", "slower"}));
    // A sub-millisecond answer (loopback, LAN) is a success, not a failure.
    QCOMPARE(reachableCodes({region("lan", 0), region("x", -1)}), QStringList{"lan"});
  }

  void fallbackRequestShapes() {
    // A QSet has no fixed order, so the requests and the log text must sort the ids: 15 and 12
    // come out as 12, 15.
    const QSet<qint64> excluded{15, 12};
    // The first four attempts look outside the failed region. The hosting passed in (2) is left
    // out of these requests.
    for (int attempt = 1; attempt <= 4; ++attempt) {
      const auto r = fallbackRequest(attempt, QStringLiteral("nl"), 2, excluded);
      QCOMPARE(r.excludeRegion, QStringLiteral("nl"));
      QVERIFY(!r.region);
      QVERIFY(!r.hostingId);
      QCOMPARE(r.excludeServerIds, (QList<qint64>{12, 15}));
    }
    // From the fifth attempt the request turns round: it names the region instead of excluding it
    // and adds the hosting. The excluded servers stay the same in both halves.
    for (int attempt = 5; attempt <= 8; ++attempt) {
      const auto r = fallbackRequest(attempt, QStringLiteral("nl"), 2, excluded);
      QCOMPARE(r.region, QStringLiteral("nl"));
      QCOMPARE(r.hostingId, 2);
      QVERIFY(!r.excludeRegion);
      QCOMPARE(r.excludeServerIds, (QList<qint64>{12, 15}));
    }
    // Attempt 5 is one that would carry a hosting, so its absence here comes from the empty
    // argument and not from the attempt number.
    const auto noHosting = fallbackRequest(5, QStringLiteral("de"), std::nullopt, {});
    QVERIFY(!noHosting.hostingId);
    QVERIFY(noHosting.excludeServerIds.isEmpty());
    QCOMPARE(idListText(excluded), QStringLiteral("[12, 15]"));
    QCOMPARE(idListText({}), QStringLiteral("[]"));
  }

  void switchBackBackOff() {
    using std::chrono::minutes;
    // The delay doubles from 5 minutes per failed step: 5, 10, 20, 40. The next would be 80 and is
    // capped at 60, where it stays. A negative count is treated as 0.
    QCOMPARE(switchBackDelay(0), minutes(5));
    QCOMPARE(switchBackDelay(1), minutes(10));
    QCOMPARE(switchBackDelay(2), minutes(20));
    QCOMPARE(switchBackDelay(3), minutes(40));
    QCOMPARE(switchBackDelay(4), minutes(60));
    QCOMPARE(switchBackDelay(9), minutes(60));
    QCOMPARE(switchBackDelay(-1), minutes(5));
  }

  // The flows under way (each listed once per hold) and the phase they make.
  void phaseOfOverlappingFlows_data() {
    QTest::addColumn<QList<HomePhase>>("flows");
    QTest::addColumn<HomePhase>("phase");
    QTest::addColumn<bool>("restartPlanned");
    using P = HomePhase;
    // clang-format off
    QTest::newRow("nothing")                 << QList<P>{}                                   << P::idle          << false;
    QTest::newRow("wake-up restart")         << QList<P>{P::restarting}                      << P::restarting    << true;
    // A restart run inside a fallback or a switch-back does not hide the outer flow, which stays
    // the visible phase while the restart is still reported as planned.
    QTest::newRow("handler's own restart")   << QList<P>{P::fallingBack, P::restarting}      << P::fallingBack   << true;
    QTest::newRow("switch-back restart")     << QList<P>{P::switchingBack, P::restarting}    << P::switchingBack << true;
    QTest::newRow("connect")                 << QList<P>{P::connecting}                      << P::connecting    << false;
    // Connecting outranks the fallback in the phase, yet restartPlanned stays true because the
    // fallback is still held.
    QTest::newRow("connect over a fallback") << QList<P>{P::fallingBack, P::connecting}      << P::connecting    << true;
    QTest::newRow("disconnect overtakes")    << QList<P>{P::connecting, P::disconnecting}    << P::disconnecting << false;
    // clang-format on
  }
  void phaseOfOverlappingFlows() {
    QFETCH(QList<HomePhase>, flows);
    QFETCH(HomePhase, phase);
    QFETCH(bool, restartPlanned);
    QObject owner;
    HomePhases phases;
    // Holds live on the heap so that clear() can end them together while phases is still there to
    // be asked.
    std::vector<std::unique_ptr<HomePhases::Hold>> holds;
    for (const HomePhase flow : flows)
      holds.push_back(std::make_unique<HomePhases::Hold>(&owner, phases, flow));
    QCOMPARE(phases.current(), phase);
    QCOMPARE(phases.restartPlanned(), restartPlanned);
    // Ending the holds is the only step that returns the record to idle. Nothing resets it
    // directly.
    holds.clear();
    QCOMPARE(phases.current(), HomePhase::idle);
    QVERIFY(!phases.restartPlanned());
  }

  // Two connects overlap: the phase stays until the last ends; the begun count is the mark a
  // flow compares and never goes back.
  void overlappingFlowsAreCounted() {
    QObject owner;
    HomePhases phases;
    // The pointer lets this hold end at a chosen line, after the scoped one below, so the counts
    // 2, 1 and 0 can be seen in turn.
    auto first = std::make_unique<HomePhases::Hold>(&owner, phases, HomePhase::connecting);
    {
      const HomePhases::Hold second(&owner, phases, HomePhase::connecting);
      QCOMPARE(phases.running(HomePhase::connecting), 2);
    }
    QCOMPARE(phases.running(HomePhase::connecting), 1);
    QCOMPARE(phases.current(), HomePhase::connecting);
    first.reset();
    QCOMPARE(phases.running(HomePhase::connecting), 0);
    // Both connects have ended, but the count of begun ones stays at 2. A flow that remembered 1
    // can tell that another connect started since.
    QCOMPARE(phases.begun(HomePhase::connecting), quint64(2));
    QCOMPARE(phases.begun(HomePhase::disconnecting), quint64(0));
  }

  // A coroutine frame may end after the controller that counted it.
  void holdOutlivesItsOwner() {
    auto owner = std::make_unique<QObject>();
    auto phases = std::make_unique<HomePhases>();
    auto hold = std::make_unique<HomePhases::Hold>(owner.get(), *phases, HomePhase::restarting);
    // The hold was given the owner besides the counter, and both are destroyed first here. Its
    // destructor must notice this and skip the count, or it would write to freed memory.
    owner.reset();
    phases.reset();
    hold.reset(); // touches nothing that is gone (the sanitizer build would say so)
  }

  void phaseNamesForTheLog() {
    // The log names match the enumerators' spelling, so renaming an enumerator means a change here
    // too.
    QCOMPARE(phaseName(HomePhase::idle), QLatin1String("idle"));
    QCOMPARE(phaseName(HomePhase::switchingBack), QLatin1String("switchingBack"));
    QCOMPARE(phaseName(HomePhase::disconnecting), QLatin1String("disconnecting"));
  }
};

// The guiless main creates a QCoreApplication, so no display is needed. The moc include below it
// is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestHomeRules)
#include "tst_home_rules.moc"
