#pragma once

#include "core/async/virtual_clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace lirano::test {

// Runs the event loop until `task` finishes. With a virtual clock, time jumps to the next due
// timer whenever the program waits on timers alone (no real I/O marked busy on the clock).
// Real work gets real time, but not without end: after `stallLimit` of real time with work
// still marked busy, time jumps anyway, as it would have passed for a real program, so the
// program's own time-outs can end an exchange that a loaded machine left hanging.
// Throws after `realLimit` of real time, so a hung test fails instead of blocking CTest.
template <typename T>
T runTask(QCoro::Task<T> task, VirtualClock *clock = nullptr,
          std::chrono::milliseconds realLimit = std::chrono::seconds(60),
          std::chrono::milliseconds stallLimit = std::chrono::seconds(8)) {
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr error;
  auto wrapper = [&]() -> QCoro::Task<> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        result = true;
      } else {
        result = co_await std::move(task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  auto running = wrapper();
  QElapsedTimer real;
  real.start();
  int idleRounds = 0;
  QElapsedTimer busyFor;
  while (!done) {
    if (real.elapsed() > realLimit.count())
      throw std::runtime_error("runTask: task did not finish in time");
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done)
      break;
    if (clock && clock->pendingOutsideWork() == 0) {
      if (++idleRounds >= 3) {
        idleRounds = 0;
        if (!clock->advanceToNextTimer())
          QTest::qWait(2);
      }
    } else {
      idleRounds = 0;
      if (clock && !busyFor.isValid())
        busyFor.start();
      if (clock && busyFor.elapsed() > stallLimit.count()) {
        qWarning("runTask: busy for %lld ms of real time; letting virtual time run",
                 static_cast<long long>(busyFor.elapsed()));
        busyFor.restart();
        clock->advanceToNextTimer(true);
      }
      QTest::qWait(1);
      continue;
    }
    busyFor.invalidate();
  }
  if (error)
    std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>)
    return std::move(*result);
}

// Lets real I/O and posted events run for a while (no virtual time passes).
inline void pump(int ms = 50) {
  QTest::qWait(ms);
}

} // namespace lirano::test
