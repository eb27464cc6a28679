/*
 * Races a task against a clock timer by way of a shared LimitGate. The task is started without
 * being awaited and reports its end to the gate; waitForGate wakes on that or on the timer, and
 * the caller then reads the gate's flags. Shared ownership keeps the gate alive for a task that
 * ends after its waiter has gone.
 */
#include "core/async/time_limit.h"

namespace lirano {

TimeLimitExceeded::TimeLimitExceeded(Millis limit)
    : std::runtime_error("time limit of " + std::to_string(limit.count()) + " ms exceeded"),
      m_limit(limit) {}

namespace detail {

QCoro::Task<> settleVoid(QCoro::Task<> task, std::shared_ptr<LimitGate> gate) {
  try {
    co_await std::move(task);
  } catch (...) {
    gate->error = std::current_exception();
  }
  gate->end();
}

QCoro::Task<> waitForGate(Clock &clock, std::shared_ptr<LimitGate> gate, Millis limit) {
  // A task that ended without suspending has already emitted settled(), so waiting for the signal
  // now would last until the limit.
  if (gate->ended)
    co_return;
  auto timer = clock.createTimer();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &ClockTimer::timeout, gate.get(), &LimitGate::expire);
  timer->start(limit);
  co_await qCoro(gate.get(), &LimitGate::settled);
}

} // namespace detail

QCoro::Task<bool> endsWithin(Clock &clock, QCoro::Task<> task, Millis limit) {
  auto gate = std::make_shared<detail::LimitGate>();
  detail::settleVoid(std::move(task), gate); // not awaited: it may outlive the limit
  co_await detail::waitForGate(clock, gate, limit);
  co_return gate->ended;
}

QCoro::Task<bool> succeedsWithin(Clock &clock, QCoro::Task<> task, Millis limit) {
  auto gate = std::make_shared<detail::LimitGate>();
  detail::settleVoid(std::move(task), gate); // not awaited: it may outlive the limit
  co_await detail::waitForGate(clock, gate, limit);
  co_return gate->ended && !gate->error;
}

} // namespace lirano
