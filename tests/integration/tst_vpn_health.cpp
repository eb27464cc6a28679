// The health monitor: connectivity probes through a loopback server with scripted answers,
// driven by virtual time, with the stand-in engine running.

#include "support/check.h"
#include "vpn_world.h"

using namespace lirano;
using namespace lirano::test;

class TestVpnHealth : public QObject {
  Q_OBJECT

  // Moves to the next monitor tick and waits for its probe to be answered and judged.
  [[nodiscard]] static bool tick(EngineFixture &f) {
    const int judged = countPrefixed(f.health(), "HTTP ");
    f.env.clock.advance(VpnServiceWindows::kHealthPeriod);
    VERIFY_OR_FALSE(
        QTest::qWaitFor([&] { return countPrefixed(f.health(), "HTTP ") == judged + 1; }, 10000));
    pump(20);
    return true;
  }

private slots:
  void init() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
  }

  void failureCountResetsOnSuccessAndThreeFailuresAreFatal() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.probe.statuses = {500, 503, 204, 500, 500, 500};
    f.start();

    // The monitor starts 30 s after the launch, the first probe 30 s later.
    f.env.clock.advance(Millis(29999));
    QVERIFY(!f.service->healthMonitorActive());
    f.env.clock.advance(Millis(1));
    QVERIFY(f.service->healthMonitorActive());
    QVERIFY(f.health().contains("STARTED: traffic check every 30s, server=127.0.0.1:443"));
    QCOMPARE(f.probe.hits, 0);

    const QList<int> expectedCounts = {1, 2, 0, 1};
    for (int expected : expectedCounts) {
      QVERIFY(tick(f));
      QCOMPARE(f.service->healthFailures(), expected);
    }
    QCOMPARE(f.events.count("health_dead"), 0);
    const QStringList judged = f.health().filter(QRegularExpression("^(HTTP|UNHEALTHY)"));
    QCOMPARE(judged,
             (QStringList{"HTTP 500 — FAIL", "UNHEALTHY #1/3", "HTTP 503 — FAIL", "UNHEALTHY #2/3",
                          "HTTP 204 — OK", "HTTP 500 — FAIL", "UNHEALTHY #1/3"}));

    QVERIFY(tick(f));
    QVERIFY(tick(f));
    QCOMPARE(f.events.count("health_dead"), 1);
    QVERIFY(f.health().contains("FALLBACK triggered"));
    QVERIFY(!f.service->healthMonitorActive());
    // The engine itself is left running for the controller to decide.
    QVERIFY(f.service->isRunning());

    const int hits = f.probe.hits;
    f.env.clock.advance(Millis(120000));
    pump(100);
    QCOMPARE(f.probe.hits, hits);
    QCOMPARE(f.events.count("health_dead"), 1);
    f.stop();
    QCOMPARE(f.events.count("health_dead"), 1);
  }

  void unreachableProbeCountsAsFailure() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.probe.close(); // nothing listens there any more: connection refused
    f.start();
    f.env.clock.advance(VpnServiceWindows::kHealthStartDelay);
    QVERIFY(tick(f));
    QCOMPARE(f.service->healthFailures(), 1);
    QCOMPARE(countPrefixed(f.health(), "HTTP FAIL: "), 1);
    f.stop();
  }

  void silentProbeTimesOut() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.probe.silent = true;
    f.start();
    f.env.clock.advance(VpnServiceWindows::kHealthStartDelay);
    f.env.clock.advance(VpnServiceWindows::kHealthPeriod);
    pump(200);
    QCOMPARE(f.service->healthFailures(), 0);
    // Connection plus answer allowance, on the virtual clock.
    f.env.clock.advance(VpnServiceWindows::kProbeAnswerLimit);
    QVERIFY(QTest::qWaitFor([&] { return f.service->healthFailures() == 1; }, 5000));
    QVERIFY(f.health().contains("HTTP FAIL: timed out"));
    f.stop();
  }

  void userStopDuringProbeNeverGivesHealthDead() {
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.probe.statuses = {500, 500};
    f.start();
    f.env.clock.advance(VpnServiceWindows::kHealthStartDelay);
    QVERIFY(tick(f));
    QVERIFY(tick(f));
    QCOMPARE(f.service->healthFailures(), 2);
    f.probe.silent = true; // the third probe hangs ...
    f.env.clock.advance(VpnServiceWindows::kHealthPeriod);
    pump(200);
    f.stop(); // ... while the user disconnects
    f.env.clock.advance(Millis(60000));
    pump(100);
    QCOMPARE(f.events.count("health_dead"), 0);
    QCOMPARE(f.events.mid(2), (QStringList{"stopping", "stopped"}));
  }
};

QTEST_GUILESS_MAIN(TestVpnHealth)
#include "tst_vpn_health.moc"
