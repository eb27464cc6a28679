/*
 * Lets coroutines suspend until a flag flips, and builds a bounded wait on that. In waitAtMost()
 * the task and a timer race to open one latch, while a second latch, opened only by the task,
 * decides the result.
 */
#include "core/async/latch.h"

#include <QCoroSignal>

#include <memory>

namespace lirano {

void Latch::open() {
  if (m_open)
    return;
  m_open = true;
  emit opened();
}

QCoro::Task<> Latch::wait() {
  if (m_open)
    co_return;
  co_await qCoro(this, &Latch::opened);
}

namespace {

QCoro::Task<> settle(QCoro::Task<> task, std::shared_ptr<Latch> ended, std::shared_ptr<Latch> any) {
  try {
    co_await std::move(task);
  } catch (...) {
  }
  // Opened first, because opening any can resume waitAtMost(), which then reads ended.
  ended->open();
  any->open();
}

} // namespace

QCoro::Task<bool> waitAtMost(Clock &clock, QCoro::Task<> task, Millis limit) {
  auto ended = std::make_shared<Latch>();
  auto any = std::make_shared<Latch>();
  // Not awaited here: when the limit passes first, the task finishes on its own.
  settle(std::move(task), ended, any);
  if (ended->isOpen())
    co_return true;
  auto timer = clock.createTimer();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &ClockTimer::timeout, any.get(), &Latch::open);
  timer->start(limit);
  co_await any->wait();
  co_return ended->isOpen();
}

} // namespace lirano
