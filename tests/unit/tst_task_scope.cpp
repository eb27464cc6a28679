#include "core/async/task_scope.h"
#include "core/async/virtual_clock.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace lirano;

Q_LOGGING_CATEGORY(lcScopeTest, "lirano.scopetest")

namespace {

QCoro::Task<> failAfter(Clock &clock, Millis delay, bool *reached) {
  co_await clock.sleep(delay);
  *reached = true;
  throw std::runtime_error("boom");
}

QCoro::Task<> waitFor(Clock &clock, Millis delay) {
  co_await clock.sleep(delay);
}

} // namespace

class TestTaskScope : public QObject {
  Q_OBJECT

private slots:
  // A failing task neither escapes to the event loop nor goes unnoticed: it is logged once,
  // under the owner's prefix, and the scope counts it out.
  void failureIsCaughtAndLogged() {
    VirtualClock clock;
    TaskScope scope(lcScopeTest(), QStringLiteral("OWNER"));
    bool reached = false;
    scope.start(failAfter(clock, Millis(500), &reached), "refresh");
    QCOMPARE(scope.running(), 1);
    QTest::ignoreMessage(QtWarningMsg, "OWNER: refresh failed: boom");
    test::runTask(waitFor(clock, Millis(1000)), &clock);
    QVERIFY(reached);
    QCOMPARE(scope.running(), 0);
  }

  // The owner going first: the running task ends on its own pace without touching the gone
  // scope, its failure is no longer reported, its token says so, and nothing new starts.
  void ownerGoneWhileATaskRuns() {
    VirtualClock clock;
    auto scope = std::make_unique<TaskScope>(lcScopeTest(), QStringLiteral("OWNER"));
    const TaskScope::Token token = scope->token();
    bool reached = false;
    scope->start(failAfter(clock, Millis(500), &reached), "refresh");
    QVERIFY(!token.cancelled());
    scope.reset();
    QVERIFY(token.cancelled());
    QTest::failOnWarning(QRegularExpression(QStringLiteral("OWNER")));
    test::runTask(waitFor(clock, Millis(1000)), &clock);
    QVERIFY(reached);

    TaskScope cancelled(lcScopeTest(), QStringLiteral("OWNER"));
    cancelled.cancel();
    int made = 0;
    cancelled.start(
        [&]() -> QCoro::Task<> {
          ++made;
          return waitFor(clock, Millis(1));
        },
        "late");
    QCOMPARE(made, 0);
  }

  // A factory that throws before it hands over a task costs a log line, not the caller.
  void throwingFactoryIsCaught() {
    TaskScope scope(lcScopeTest(), QStringLiteral("OWNER"));
    QTest::ignoreMessage(QtWarningMsg, "OWNER: start failed: no task");
    scope.start([]() -> QCoro::Task<> { throw std::runtime_error("no task"); }, "start");
    QCOMPARE(scope.running(), 0);
  }
};

QTEST_GUILESS_MAIN(TestTaskScope)
#include "tst_task_scope.moc"
