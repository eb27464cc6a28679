#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>

namespace lirano {

using Millis = std::chrono::milliseconds;

// A timer made by a Clock. Single-shot or periodic; emits timeout() when due.
class ClockTimer : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
  bool isSingleShot() const { return m_singleShot; }
  Millis interval() const { return m_interval; }

  // (Re)arms the timer; a running timer is restarted from now.
  virtual void start(Millis interval) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;

signals:
  void timeout();

protected:
  bool m_singleShot = false;
  Millis m_interval{0};
};

// Every wait, delay and periodic timer of the program is made through a Clock, so tests can
// run hours of program time in milliseconds (VirtualClock).
class Clock {
public:
  virtual ~Clock() = default;

  // Wall time with microsecond resolution.
  virtual std::chrono::system_clock::time_point wallTime() const = 0;
  // Monotonic milliseconds from an arbitrary origin.
  virtual qint64 monotonicMs() const = 0;
  virtual std::unique_ptr<ClockTimer> createTimer(QObject *parent = nullptr) = 0;

  QDateTime now() const;  // local date-time
  qint64 epochMs() const; // milliseconds since the epoch
  qint64 epochUs() const; // microseconds since the epoch

  // Completes after `delay` of this clock's time. Non-positive delays complete at once.
  QCoro::Task<> sleep(Millis delay);

  // Calls `fn` once after `delay` unless `context` is destroyed first. The timer is owned by
  // `context`.
  ClockTimer *singleShot(Millis delay, QObject *context, std::function<void()> fn);

  // Marks real outside work in progress (a network request, a child process being asked
  // something). A virtual clock driven by a test only jumps ahead while none is pending, so a
  // time-out never fires merely because real I/O took a few milliseconds.
  class Busy {
  public:
    Busy() = default;
    explicit Busy(Clock *clock);
    Busy(Busy &&other) noexcept;
    Busy &operator=(Busy &&other) noexcept;
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
    ~Busy();
    void release();

  private:
    Clock *m_clock = nullptr;
  };
  Busy busy() { return Busy(this); }
  int pendingOutsideWork() const { return m_busy; }

  static Clock &system();

private:
  int m_busy = 0;
};

} // namespace lirano
