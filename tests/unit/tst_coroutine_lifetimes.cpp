// Lifetimes around co_await that the compilers we use get wrong or that only fail when
// optimized. The program avoids each fault with a fixed form; these tests run that form in the
// optimized build (and under the sanitizers), so a change that brings the fault back shows.
#include "core/async/virtual_clock.h"
#include "support/run_task.h"

#include <QStringList>
#include <QTest>

#include <optional>

using namespace lirano;
using namespace std::chrono_literals;

namespace {

// Counts constructions and destructions; a destruction of an object that is not alive is
// recorded as a fault (what a double destruction looks like from inside).
struct Tracked {
  static inline int alive = 0;
  static inline int faults = 0;
  bool live = true;
  QString text;
  explicit Tracked(QString t) : text(std::move(t)) { ++alive; }
  Tracked(const Tracked &o) : text(o.text) { ++alive; }
  Tracked(Tracked &&o) noexcept : text(std::move(o.text)) { ++alive; }
  Tracked &operator=(const Tracked &) = default;
  Tracked &operator=(Tracked &&) = default;
  ~Tracked() {
    if (!live)
      ++faults;
    live = false;
    --alive;
  }
};

QCoro::Task<int> lengthLater(Clock &clock, std::optional<Tracked> value) {
  co_await clock.sleep(10ms);
  co_return value ? static_cast<int>(value->text.size()) : -1;
}

QCoro::Task<int> countLater(Clock &clock, QStringList args) {
  co_await clock.sleep(10ms);
  co_return static_cast<int>(args.size());
}

} // namespace

class TstCoroutineLifetimes : public QObject {
  Q_OBJECT
private slots:
  void init() { Tracked::alive = Tracked::faults = 0; }

  // A lambda coroutine with captures reads them through its closure at every resumption: the
  // closure must outlive the task. Called in place (`[&]() -> Task<> {...}()`), the closure is a
  // temporary gone at the end of the statement; at -O2 the captures then read garbage
  // (scripts/check-coroutine-lambdas refuses that form).
  void namedClosureOutlivesItsTask() {
    VirtualClock clock;
    QString seen;
    int steps = 0;
    const QString expected = QStringLiteral("после паузы");
    auto body = [&]() -> QCoro::Task<> {
      co_await clock.sleep(50ms);
      seen = expected;
      ++steps;
      co_await clock.sleep(50ms);
      ++steps;
    };
    lirano::test::runTask(body(), &clock);
    QCOMPARE(seen, expected);
    QCOMPARE(steps, 2);
  }

  // GCC 12 can destroy the temporaries of a co_await's full-expression twice when the awaited
  // call's argument is built there (a conditional, or a member read that makes a copy). The
  // program builds such arguments in a named variable before the co_await.
  void argumentsBuiltBeforeTheAwaitAreDestroyedOnce() {
    VirtualClock clock;
    auto body = [&](bool withValue) -> QCoro::Task<int> {
      std::optional<Tracked> value;
      if (withValue)
        value.emplace(QStringLiteral("ключ"));
      const int length = co_await lengthLater(clock, std::move(value));
      co_return length;
    };
    QCOMPARE(lirano::test::runTask(body(true), &clock), 4);
    QCOMPARE(lirano::test::runTask(body(false), &clock), -1);
    QCOMPARE(Tracked::alive, 0);
    QCOMPARE(Tracked::faults, 0);
  }

  // GCC 12 refuses a braced list as an argument inside a co_await expression; the program names
  // the list first. The named list must reach the callee whole.
  void namedListReachesTheAwaitedCall() {
    VirtualClock clock;
    auto body = [&]() -> QCoro::Task<int> {
      const QStringList args{QStringLiteral("query"), QStringLiteral("HKLM"), QStringLiteral("/v"),
                             QStringLiteral("MachineGuid")};
      co_return co_await countLater(clock, args);
    };
    QCOMPARE(lirano::test::runTask(body(), &clock), 4);
  }
};

QTEST_GUILESS_MAIN(TstCoroutineLifetimes)
#include "tst_coroutine_lifetimes.moc"
