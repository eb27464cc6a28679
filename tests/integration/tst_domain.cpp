/*
 * Runs DomainManager against local HTTP servers and refused ports to check which API endpoint it
 * picks, when it moves to another and what it remembers. A test sets the remembered endpoint and
 * the health replies first, then builds the manager and calls init(), since the choice at start
 * depends on both. Results are read from the manager, the store, the servers' request counts and
 * the captured console lines. Long periods pass by advancing the test clock, while network replies
 * need the real event loop, so tests do both in turn.
 */
#include "core/api/domain_manager.h"
#include "core/storage/pref_keys.h"
#include "dev_server.h"
#include "support/probes.h"
#include "support/refused_endpoint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QTcpServer>
#include <QTest>

using namespace lirano;
using namespace std::chrono_literals;

using lirano::test::refusedEndpoint;

namespace {

const QString kHealth = QStringLiteral("/health");

// Console lines of the domain area, for checking what was printed.
QStringList g_lines;
// Qt takes a plain function pointer here, so the lines have to go to a global. Other messages are
// dropped, which lets tests compare the whole list or its size exactly.
void captureLine(QtMsgType, const QMessageLogContext &, const QString &msg) {
  if (msg.startsWith(QLatin1String("DOMAIN: ")))
    g_lines.append(msg);
}

} // namespace

class TestDomain : public QObject {
  Q_OBJECT

  struct World {
    // Tests declare the manager after the World, so it is destroyed before the store and clock it
    // was given.
    test::TestEnv env;
    dev::DevServer a; // the primary, when alive
    dev::DevServer b; // the fallback, when alive
    // Both servers always listen. A dead endpoint is played either by an error status, where
    // requests can still be counted, or by refusedEndpoint(), where there is no server to count
    // them.
    World() {
      a.listen();
      b.listen();
    }
    // Owned through a pointer so that a test can destroy the manager at a chosen moment, even with
    // a check under way.
    std::unique_ptr<DomainManager> make(const QString &primary, const QString &fallback) {
      return std::make_unique<DomainManager>(*env.store, env.clock, primary, fallback);
    }
    // An absent key reads as an empty string; a test that must prove absence asks the store with
    // contains() instead.
    QString remembered() const {
      return env.store->getString(keys::workingApiDomain).value_or(QString());
    }
  };

private slots:
  // QtTest calls this before each test. The list is global, so lines of the previous test would
  // otherwise spoil exact comparisons.
  void init() {
    g_lines.clear();
    qInstallMessageHandler(captureLine);
  }
  // Passing nullptr brings back Qt's default handler.
  void cleanup() { qInstallMessageHandler(nullptr); }

  void rememberedPrimaryDownMovesInBackground() {
    World w;
    const QString dead = refusedEndpoint();
    w.env.store->setString(keys::workingApiDomain, dead);
    auto dm = w.make(dead, w.b.baseUrl());

    // Start-up does not wait for any probe: the primary is in use at once.
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), dead);
    QCOMPARE(dm->currentEndpoint(), dead);
    QVERIFY(dm->isVerifying());
    QVERIFY(g_lines.contains(QStringLiteral("DOMAIN: using cached primary: ") + dead));

    // Spins the real event loop until the background check ends, because the refused connection
    // and the fallback's answer arrive through it.
    QTRY_VERIFY(!dm->isVerifying());
    QCOMPARE(dm->currentEndpoint(), w.b.baseUrl());
    QCOMPARE(w.remembered(), w.b.baseUrl());
    // The background move ends on the fallback without arming the periodic check, unlike a
    // fallback found during init(). The zero timer count confirms that nothing is left on the
    // clock.
    QVERIFY(!dm->isPrimaryCheckActive());
    QCOMPARE(w.env.clock.activeTimers(), 0);
  }

  void rememberedPrimaryAliveStays() {
    World w;
    w.env.store->setString(keys::workingApiDomain, w.a.baseUrl());
    auto dm = w.make(w.a.baseUrl(), w.b.baseUrl());
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.a.baseUrl());
    QTRY_VERIFY(!dm->isVerifying());
    QCOMPARE(dm->currentEndpoint(), w.a.baseUrl());
    // Exactly one probe confirms the primary, and the fallback is not asked while the primary
    // answers.
    QCOMPARE(w.a.requestCount(kHealth), 1);
    QCOMPARE(w.b.requestCount(kHealth), 0);
  }

  void rememberedFallbackPrimaryUp() {
    World w;
    w.env.store->setString(keys::workingApiDomain, w.b.baseUrl());
    auto dm = w.make(w.a.baseUrl(), w.b.baseUrl());
    // With a fallback remembered, init() does wait for a probe of the primary, and a live primary
    // wins over the remembered endpoint.
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.a.baseUrl());
    QCOMPARE(w.a.requestCount(kHealth), 1);
    QCOMPARE(w.b.requestCount(kHealth), 0);
    QCOMPARE(w.remembered(), w.a.baseUrl());
    QVERIFY(!dm->isPrimaryCheckActive());
    // The whole list is compared, so order and number of lines matter. "0ms" can be exact because
    // time comes from the test clock, which stands still while the reply travels.
    QCOMPARE(
        g_lines,
        QStringList({
            QStringLiteral("DOMAIN: cached fallback: %1, trying primary...").arg(w.b.baseUrl()),
            QStringLiteral("DOMAIN: ping %1 → 200 in 0ms").arg(w.a.baseUrl()),
            QStringLiteral("DOMAIN: primary is back, switching to %1").arg(w.a.baseUrl()),
        }));
  }

  void rememberedFallbackPrimaryDownChecksEvery300s() {
    World w;
    w.a.setHealthStatus(503);
    w.env.store->setString(keys::workingApiDomain, w.b.baseUrl());
    auto dm = w.make(w.a.baseUrl(), w.b.baseUrl());
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.b.baseUrl());
    QVERIFY(g_lines.contains(
        QStringLiteral("DOMAIN: primary dead, using cached fallback: %1").arg(w.b.baseUrl())));
    QVERIFY(
        g_lines.contains(QStringLiteral("DOMAIN: ping %1 FAILED: HTTP 503").arg(w.a.baseUrl())));
    QVERIFY(dm->isPrimaryCheckActive());
    QCOMPARE(w.a.requestCount(kHealth), 1);

    // Nothing happens before the period is over.
    w.env.clock.advance(299s);
    // Lets the event loop run, so that a probe sent too early would reach the server and be
    // counted. With the next second the total is 299 + 1 = 300, the exact period.
    test::pump(20);
    QCOMPARE(w.a.requestCount(kHealth), 1);

    // Each tick probes the primary; a dead primary keeps the timer running.
    w.env.clock.advance(1s);
    QTRY_COMPARE(w.a.requestCount(kHealth), 2);
    // The server counts a request before the manager has handled the reply, so the loop runs a
    // little longer before the state is checked.
    test::pump(20);
    QCOMPARE(dm->currentEndpoint(), w.b.baseUrl());
    QVERIFY(dm->isPrimaryCheckActive());

    // Back alive: the next tick switches over and the timer stops.
    w.a.setHealthStatus(200);
    w.env.clock.advance(300s);
    QTRY_COMPARE(dm->currentEndpoint(), std::optional(w.a.baseUrl()));
    QCOMPARE(w.remembered(), w.a.baseUrl());
    QVERIFY(!dm->isPrimaryCheckActive());
    QVERIFY(g_lines.contains(
        QStringLiteral("DOMAIN: primary recovered, switched back to %1").arg(w.a.baseUrl())));
    const int probes = w.a.requestCount(kHealth);
    // Three more periods pass without a probe, which proves the timer has stopped rather than
    // merely being late.
    w.env.clock.advance(900s);
    test::pump(20);
    QCOMPARE(w.a.requestCount(kHealth), probes);
    // Already on the primary: true without a probe.
    QVERIFY(test::runTask(dm->restorePrimary(), &w.env.clock));
    QCOMPARE(w.a.requestCount(kHealth), probes);
  }

  void nothingRememberedBothDown() {
    World w;
    const QString primary = refusedEndpoint();
    auto dm = w.make(primary, refusedEndpoint());
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), primary);
    // No endpoint is current, yet init() and effectiveEndpoint() still give the primary, so
    // callers have an address to try.
    QVERIFY(!dm->currentEndpoint());
    QCOMPARE(dm->effectiveEndpoint(), primary);
    // A failed search stores nothing, so no dead endpoint is remembered for the next start.
    QVERIFY(!w.env.store->contains(keys::workingApiDomain));
    QVERIFY(!dm->isPrimaryCheckActive());
    QCOMPARE(g_lines.first(), QStringLiteral("DOMAIN: no cache, searching..."));
    QCOMPARE(g_lines.filter(QStringLiteral("FAILED")).size(), 2);
  }

  void nothingRememberedFallbackFoundArmsCheck() {
    World w;
    auto dm = w.make(refusedEndpoint(), w.b.baseUrl());
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.b.baseUrl());
    QCOMPARE(w.remembered(), w.b.baseUrl());
    QVERIFY(dm->isPrimaryCheckActive());

    // Found the primary itself: no timer.
    World v;
    // A second World brings its own store and servers, so the endpoint remembered above cannot
    // affect this search.
    auto dm2 = v.make(v.a.baseUrl(), v.b.baseUrl());
    QCOMPARE(test::runTask(dm2->init(), &v.env.clock), v.a.baseUrl());
    QVERIFY(!dm2->isPrimaryCheckActive());
    QCOMPARE(v.b.requestCount(kHealth), 0);
  }

  void status204CountsAsDead() {
    World w;
    w.a.setHealthStatus(204);
    auto dm = w.make(w.a.baseUrl(), w.b.baseUrl());
    // A 204 is logged as an ordinary answer, not as FAILED, and still makes ping() false: a
    // success code alone is not enough.
    QVERIFY(!test::runTask(TestProbe<DomainManager>::ping(*dm, w.a.baseUrl()), &w.env.clock));
    QVERIFY(g_lines.contains(QStringLiteral("DOMAIN: ping %1 → 204 in 0ms").arg(w.a.baseUrl())));
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.b.baseUrl());
  }

  void extraListRepeatingPrimaryProbesItOnce() {
    World w;
    dev::DevServer c;
    QVERIFY(c.listen());
    w.a.setHealthStatus(503);
    const QString deadFallback = refusedEndpoint();
    w.env.store->setStringList(keys::apiDomainList,
                               {w.a.baseUrl(), c.baseUrl(), deadFallback, c.baseUrl()});
    auto dm = w.make(w.a.baseUrl(), deadFallback);
    // The primary and fallback come first, then stored entries not yet listed, in their order.
    // From a, c, fallback, c only c is new, which leaves three candidates.
    QCOMPARE(dm->candidateList(), QStringList({w.a.baseUrl(), deadFallback, c.baseUrl()}));
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), c.baseUrl());
    QCOMPARE(w.a.requestCount(kHealth), 1);
    QCOMPARE(g_lines.at(1), QStringLiteral("DOMAIN: ping %1 FAILED: HTTP 503").arg(w.a.baseUrl()));
  }

  void switchToNext() {
    World w;
    w.a.setHealthStatus(503);
    auto dm = w.make(w.a.baseUrl(), w.b.baseUrl());
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.b.baseUrl());

    // The current endpoint is the only live one: probed last, nothing changes.
    g_lines.clear();
    // The result is absent although the current endpoint answers, because absent here means that
    // there was nothing else to switch to.
    QVERIFY(!test::runTask(dm->switchToNext(), &w.env.clock));
    QCOMPARE(dm->currentEndpoint(), w.b.baseUrl());
    QCOMPARE(g_lines.size(), 2);
    QVERIFY(g_lines.at(0).contains(w.a.baseUrl()));
    QVERIFY(g_lines.at(1).contains(w.b.baseUrl()));

    // The current endpoint dies and the primary answers again: the switch goes there and is
    // remembered, without arming the timer anew.
    w.a.setHealthStatus(200);
    w.b.setHealthStatus(500);
    QCOMPARE(test::runTask(dm->switchToNext(), &w.env.clock), std::optional(w.a.baseUrl()));
    QCOMPARE(dm->currentEndpoint(), w.a.baseUrl());
    QCOMPARE(w.remembered(), w.a.baseUrl());

    // Nothing answers: absent.
    w.a.setHealthStatus(500);
    QVERIFY(!test::runTask(dm->switchToNext(), &w.env.clock));
    // A search that finds nothing leaves the current endpoint as it was, even though it has just
    // failed its probe.
    QCOMPARE(dm->currentEndpoint(), w.a.baseUrl());

    // Several requests fail together: each of them learns the endpoint that works, not only
    // the first to finish its search.
    w.b.setHealthStatus(200);
    // Both tasks are created before either is waited for. Once one has moved to the fallback, the
    // other finds it already current, the case that gave absent at the start of this test; here it
    // must still return the endpoint.
    auto first = dm->switchToNext();
    auto second = dm->switchToNext();
    QCOMPARE(test::runTask(std::move(first), &w.env.clock), std::optional(w.b.baseUrl()));
    QCOMPARE(test::runTask(std::move(second), &w.env.clock), std::optional(w.b.baseUrl()));
    QCOMPARE(dm->currentEndpoint(), w.b.baseUrl());
  }

  void insecureEndpointIsRefused() {
    World w;
    auto dm = w.make(QStringLiteral("http://api.example.org"), w.b.baseUrl());
    // A plain http address on an outside host counts as a failed probe with its own error text, so
    // the search in init() goes on to the fallback.
    QVERIFY(!test::runTask(
        TestProbe<DomainManager>::ping(*dm, QStringLiteral("http://api.example.org")),
        &w.env.clock));
    QVERIFY(g_lines.last().contains(QStringLiteral("FAILED: Небезопасный адрес")));
    QCOMPARE(test::runTask(dm->init(), &w.env.clock), w.b.baseUrl());
  }

  void destroyedDuringBackgroundCheck() {
    World w;
    w.env.store->setString(keys::workingApiDomain, w.a.baseUrl());
    // The delay keeps the probe unanswered when init() returns. The later pump of 300 outlasts it,
    // so the reply comes in after the manager is gone.
    w.a.setLatency(kHealth, 200);
    auto dm = w.make(w.a.baseUrl(), w.b.baseUrl());
    test::runTask(dm->init(), &w.env.clock);
    QVERIFY(dm->isVerifying());
    dm.reset(); // the running check must not touch the dead manager
    test::pump(300);
    QCOMPARE(w.remembered(), w.a.baseUrl());
  }
};

QTEST_GUILESS_MAIN(TestDomain)
#include "tst_domain.moc"
