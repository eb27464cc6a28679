/*
 * Checks the virtual clock that lets timers and coroutines run through hours at once, and briefly
 * the real system clock. Time moves either by an explicit advance or inside runTask when it is
 * given the clock. Callbacks record what fired, and the tests compare order, counts and elapsed
 * time.
 */
#include "core/async/virtual_clock.h"
#include "support/run_task.h"

#include <QTest>
#include <QTimer>

using namespace lirano;
using namespace std::chrono_literals;

class TstClock : public QObject {
  Q_OBJECT
private slots:
  void timersFireInDueOrderThenArmingOrder() {
    VirtualClock clock;
    QStringList fired;
    QObject ctx;
    // The longest timer is armed first, so firing in arming order alone would give the wrong list.
    clock.singleShot(300ms, &ctx, [&] { fired << "c300"; });
    clock.singleShot(100ms, &ctx, [&] { fired << "a100"; });
    clock.singleShot(100ms, &ctx, [&] { fired << "b100"; });
    clock.advance(99ms);
    QVERIFY(fired.isEmpty());
    clock.advance(1ms);
    QCOMPARE(fired, (QStringList{"a100", "b100"}));
    clock.advance(1h);
    QCOMPARE(fired, (QStringList{"a100", "b100", "c300"}));
    QCOMPARE(clock.activeTimers(), 0);
  }

  void periodicTimerTicksEachIntervalUntilStopped() {
    VirtualClock clock;
    auto timer = clock.createTimer();
    int ticks = 0;
    connect(timer.get(), &ClockTimer::timeout, [&] {
      // Stops the timer from inside its own signal. The two hours advanced below have room for 24
      // ticks of 300 s, so one advance must notice the stop after the third.
      if (++ticks == 3)
        timer->stop();
    });
    timer->start(300s);
    clock.advance(299s);
    QCOMPARE(ticks, 0);
    clock.advance(2h);
    QCOMPARE(ticks, 3);
    QVERIFY(!timer->isActive());
  }

  void wallAndMonotonicTimeMoveTogether() {
    VirtualClock clock(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    const qint64 wall = clock.epochMs();
    const qint64 mono = clock.monotonicMs();
    clock.advance(12h);
    QCOMPARE(clock.epochMs() - wall, 12 * 3600 * 1000LL);
    QCOMPARE(clock.monotonicMs() - mono, 12 * 3600 * 1000LL);
    // Setting the wall clock back a year must leave monotonic time alone, since intervals are
    // measured with it.
    clock.setWallTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(clock.monotonicMs() - mono, 12 * 3600 * 1000LL);
  }

  void sleepingCoroutinesResumeInOrderOfWaking() {
    VirtualClock clock;
    QStringList order;
    auto sleeper = [&](QString name, Millis d) -> QCoro::Task<> {
      co_await clock.sleep(d);
      order << name;
    };
    auto all = [&]() -> QCoro::Task<int> {
      // QCoro tasks start when called, so both sleeps overlap and the total is 43200 s, not 43203.
      auto a = sleeper("slow", 43200s);
      auto b = sleeper("fast", 3s);
      co_await b;
      co_await a;
      co_return int(clock.monotonicMs() / 1000);
    };
    const int seconds = test::runTask(all(), &clock);
    QCOMPARE(order, (QStringList{"fast", "slow"}));
    QCOMPARE(seconds, 43200);
  }

  void busyWorkHoldsVirtualTimeBack() {
    VirtualClock clock;
    auto busy = clock.busy();
    bool woke = false;
    QObject ctx;
    clock.singleShot(5s, &ctx, [&] { woke = true; });
    // A real timer, not a virtual one, releases the token, so runTask has to keep the event loop
    // running meanwhile.
    QTimer::singleShot(30, [&] { busy.release(); });
    auto waitWake = [&]() -> QCoro::Task<> {
      while (!woke)
        co_await clock.sleep(1s);
    };
    test::runTask(waitWake(), &clock);
    QVERIFY(woke);
    QCOMPARE(clock.pendingOutsideWork(), 0);
  }

  void systemClockSleepsForReal() {
    auto &clock = Clock::system();
    const qint64 before = clock.monotonicMs();
    test::runTask(clock.sleep(20ms));
    // Leaves a millisecond for a timer that fires slightly early. There is no upper bound, as a
    // loaded machine may wake late.
    QVERIFY(clock.monotonicMs() - before >= 19);
  }
};

QTEST_GUILESS_MAIN(TstClock)
#include "tst_clock.moc"
