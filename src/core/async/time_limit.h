#pragma once

#include "core/async/clock.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lirano {

// A wait that ran out of time. The operation itself goes on in the background.
class TimeLimitExceeded : public std::runtime_error {
public:
  explicit TimeLimitExceeded(Millis limit);
  Millis limit() const { return m_limit; }

private:
  Millis m_limit;
};

namespace detail {

// Where a limited task and its timer meet: whichever comes first wakes the waiter.
class LimitGate : public QObject {
  Q_OBJECT
public:
  bool ended = false;
  std::exception_ptr error;
  void end() {
    ended = true;
    emit settled();
  }
  void expire() { emit settled(); }

signals:
  void settled();
};

template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<LimitGate> gate,
                         std::shared_ptr<std::optional<T>> out) {
  try {
    out->emplace(co_await std::move(task));
  } catch (...) {
    gate->error = std::current_exception();
  }
  gate->end();
}

QCoro::Task<> settleVoid(QCoro::Task<> task, std::shared_ptr<LimitGate> gate);

// Completes when the gate has ended or `limit` of clock time passed.
QCoro::Task<> waitForGate(Clock &clock, std::shared_ptr<LimitGate> gate, Millis limit);

} // namespace detail

// The task's result when it ends within `limit` of `clock` time (its failure is rethrown);
// TimeLimitExceeded otherwise, while the task runs on.
template <typename T>
QCoro::Task<T> withinTimeLimit(Clock &clock, QCoro::Task<T> task, Millis limit) {
  auto gate = std::make_shared<detail::LimitGate>();
  auto out = std::make_shared<std::optional<T>>();
  detail::settleInto<T>(std::move(task), gate, out); // not awaited: it may outlive the limit
  co_await detail::waitForGate(clock, gate, limit);
  if (!gate->ended)
    throw TimeLimitExceeded(limit);
  if (gate->error)
    std::rethrow_exception(gate->error);
  T result = std::move(**out);
  co_return result;
}

// True when the task ended (succeeded or failed) within `limit`; its failure is dropped (a
// caller that must have it said wraps the task in tryOrLog).
QCoro::Task<bool> endsWithin(Clock &clock, QCoro::Task<> task, Millis limit);
// True when the task succeeded within `limit`; a failure or the time limit give false.
QCoro::Task<bool> succeedsWithin(Clock &clock, QCoro::Task<> task, Millis limit);

} // namespace lirano
