/*
 * Keeps a monotonic and a wall time in microseconds and moves them only on request. Started timers
 * register themselves in one list through arm() and leave it through disarm(); the advance methods
 * look up the earliest, set time to its due moment and let fireDue() emit its signal. The event
 * loop gets a turn before the first firing and after each one, so timers started by resumed
 * coroutines are seen by the next lookup.
 */
#include "core/async/virtual_clock.h"

#include <QCoreApplication>

#include <algorithm>

namespace lirano {

class VirtualTimer final : public ClockTimer {
public:
  VirtualTimer(VirtualClock *clock, QObject *parent) : ClockTimer(parent), m_clock(clock) {}
  ~VirtualTimer() override {
    if (m_clock)
      m_clock->disarm(this);
  }
  void start(Millis interval) override {
    m_interval = interval;
    if (!m_clock)
      return;
    // A negative interval counts as zero: the timer is due at once but fires only when an advance
    // call runs.
    m_dueUs = m_clock->m_monoUs + std::max<qint64>(interval.count(), 0) * 1000;
    m_clock->arm(this);
  }
  void stop() override {
    if (m_clock)
      m_clock->disarm(this);
  }
  bool isActive() const override { return m_active; }

  VirtualClock *m_clock;
  qint64 m_dueUs = 0;
  quint64 m_seq = 0;
  bool m_active = false;
};

VirtualClock::VirtualClock(QDateTime start) : m_wallUs(start.toMSecsSinceEpoch() * 1000) {}

VirtualClock::~VirtualClock() {
  for (auto *t : m_timers) {
    t->m_active = false;
    // Timers may outlive the clock; the null pointer makes their later start, stop and destruction
    // leave it alone.
    t->m_clock = nullptr;
  }
}

std::chrono::system_clock::time_point VirtualClock::wallTime() const {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(m_wallUs));
}

std::unique_ptr<ClockTimer> VirtualClock::createTimer(QObject *parent) {
  return std::make_unique<VirtualTimer>(this, parent);
}

void VirtualClock::arm(VirtualTimer *t) {
  // A restarted timer gets a new number and so queues behind others due at the same moment, but it
  // is not listed twice.
  t->m_seq = ++m_seq;
  if (!t->m_active) {
    t->m_active = true;
    m_timers.push_back(t);
  }
}

void VirtualClock::disarm(VirtualTimer *t) {
  t->m_active = false;
  std::erase(m_timers, t);
}

VirtualTimer *VirtualClock::nextDue() const {
  VirtualTimer *best = nullptr;
  for (auto *t : m_timers) {
    if (!best || t->m_dueUs < best->m_dueUs ||
        (t->m_dueUs == best->m_dueUs && t->m_seq < best->m_seq))
      best = t;
  }
  return best;
}

void VirtualClock::fireDue() {
  settle();
  while (auto *t = nextDue()) {
    if (t->m_dueUs > m_monoUs)
      break;
    // The timer's state is settled before the signal, because a slot may stop, restart or delete
    // it. The periodic step is at least 1 ms; a step of zero would keep the timer due and this
    // loop would not end.
    if (t->isSingleShot()) {
      disarm(t);
    } else {
      // Periodic: the next tick is one interval after this one was due.
      t->m_dueUs += std::max<qint64>(t->interval().count(), 1) * 1000;
      t->m_seq = ++m_seq;
    }
    emit t->timeout();
    settle();
  }
}

void VirtualClock::advance(Millis delta) {
  const qint64 target = m_monoUs + delta.count() * 1000;
  fireDue();
  while (auto *t = nextDue()) {
    if (t->m_dueUs > target)
      break;
    // The wall clock moves by the same step instead of being set, which keeps an offset made by
    // setWallTime(). With a 30 ms periodic timer, advance(100) from 0 stops at 30, 60 and 90, then
    // goes on to 100.
    m_wallUs += t->m_dueUs - m_monoUs;
    m_monoUs = t->m_dueUs;
    fireDue();
  }
  m_wallUs += target - m_monoUs;
  m_monoUs = target;
  fireDue();
}

bool VirtualClock::advanceToNextTimer(bool evenWhenBusy) {
  settle();
  auto *t = nextDue();
  if (!t)
    return false;
  if (!evenWhenBusy && pendingOutsideWork() > 0)
    return true; // not now: the caller lets the real work run and asks again
  if (t->m_dueUs > m_monoUs) {
    m_wallUs += t->m_dueUs - m_monoUs;
    m_monoUs = t->m_dueUs;
  }
  fireDue();
  return true;
}

void VirtualClock::setWallTime(const QDateTime &t) {
  m_wallUs = t.toMSecsSinceEpoch() * 1000;
}

std::optional<Millis> VirtualClock::timeToNextTimer() const {
  auto *t = nextDue();
  if (!t)
    return std::nullopt;
  return Millis(std::max<qint64>(t->m_dueUs - m_monoUs, 0) / 1000);
}

int VirtualClock::activeTimers() const {
  return int(m_timers.size());
}

void VirtualClock::settle() {
  if (!QCoreApplication::instance())
    return;
  // Handling one event can post another, hence several rounds.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

} // namespace lirano
