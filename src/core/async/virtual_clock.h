#pragma once

#include "core/async/clock.h"

#include <optional>
#include <vector>

namespace lirano {

class VirtualTimer;

// A clock whose time moves only when told to. Due timers fire in order of their due time (then
// of arming); after each firing the event loop is given a turn so resumed coroutines run before
// the next timer fires.
class VirtualClock final : public Clock {
public:
  explicit VirtualClock(QDateTime start = QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
  ~VirtualClock() override;

  std::chrono::system_clock::time_point wallTime() const override;
  qint64 monotonicMs() const override { return m_monoUs / 1000; }
  std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) override;

  // Moves time forward by `delta`, firing every timer that falls due on the way.
  void advance(Millis delta);
  // Jumps to the next due timer and fires it (and any due at the same moment). False when no
  // timer is armed. Real work that the event loop's turn before the jump brought (a reply, a
  // child's output leading to the next request) holds time where it is unless `evenWhenBusy`:
  // a fast machine would have seen it before deciding to jump, and a slow one must not differ.
  bool advanceToNextTimer(bool evenWhenBusy = false);
  // Moves the wall clock alone (the user changed the system time); monotonic time stays.
  void setWallTime(const QDateTime &t);

  std::optional<Millis> timeToNextTimer() const;
  int activeTimers() const;

  // Lets the event loop run until nothing is left to do right now.
  static void settle();

private:
  friend class VirtualTimer;
  void arm(VirtualTimer *t);
  void disarm(VirtualTimer *t);
  void fireDue();
  VirtualTimer *nextDue() const;

  qint64 m_wallUs;
  qint64 m_monoUs = 0;
  quint64 m_seq = 0;
  std::vector<VirtualTimer *> m_timers;
};

} // namespace lirano
