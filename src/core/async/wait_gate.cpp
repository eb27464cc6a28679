/*
 * Stores the first outcome and wakes waiting coroutines with a signal; a wait on an open gate
 * returns that outcome without suspending.
 */
#include "core/async/wait_gate.h"

#include <QCoroSignal>

namespace lirano {

void WaitGate::open(bool ok) {
  if (m_open)
    return;
  m_open = true;
  m_result = ok;
  emit opened(ok);
}

QCoro::Task<bool> WaitGate::wait(Clock &clock, Millis limit) {
  if (m_open)
    co_return m_result;
  auto timer = clock.createTimer();
  timer->setSingleShot(true);
  // The time-out opens the gate itself, so other waiters get false too and a later open(true) is
  // ignored.
  connect(timer.get(), &ClockTimer::timeout, this, [this] { open(false); });
  timer->start(limit);
  co_await qCoro(this, &WaitGate::opened);
  const bool result = m_result;
  co_return result;
}

QCoro::Task<bool> WaitGate::wait() {
  if (m_open)
    co_return m_result;
  co_await qCoro(this, &WaitGate::opened);
  const bool result = m_result;
  co_return result;
}

} // namespace lirano
