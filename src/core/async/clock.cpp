/*
 * Builds the common time helpers on wallTime() and createTimer(), so a clock that overrides these
 * gets sleep(), singleShot() and the epoch conversions running on its own time. The system clock
 * implements them with std::chrono and QTimer. Busy tokens count outside work through paired
 * increments and decrements of the clock's m_busy.
 */
#include "core/async/clock.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

namespace lirano {

QDateTime Clock::now() const {
  return QDateTime::fromMSecsSinceEpoch(epochMs());
}

qint64 Clock::epochMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(wallTime().time_since_epoch())
      .count();
}

qint64 Clock::epochUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(wallTime().time_since_epoch())
      .count();
}

QCoro::Task<> Clock::sleep(Millis delay) {
  if (delay.count() <= 0)
    co_return;
  // The coroutine frame owns the timer, which keeps it alive across the suspension below.
  auto timer = createTimer();
  timer->setSingleShot(true);
  timer->start(delay);
  co_await qCoro(timer.get(), &ClockTimer::timeout);
}

ClockTimer *Clock::singleShot(Millis delay, QObject *context, std::function<void()> fn) {
  auto timer = createTimer(context).release();
  timer->setSingleShot(true);
  QObject::connect(timer, &ClockTimer::timeout, context, [timer, fn = std::move(fn)] {
    // Scheduled before fn() runs, since fn() may destroy context and the timer with it; deletion
    // is deferred because the timer is still emitting.
    timer->deleteLater();
    fn();
  });
  timer->start(delay);
  return timer;
}

Clock::Busy::Busy(Clock *clock) : m_clock(clock) {
  if (m_clock)
    ++m_clock->m_busy;
}
// The source is left null, so its destructor does not lower the count a second time.
Clock::Busy::Busy(Busy &&other) noexcept : m_clock(std::exchange(other.m_clock, nullptr)) {}
Clock::Busy &Clock::Busy::operator=(Busy &&other) noexcept {
  if (this != &other) {
    // Gives back the mark this token already holds before taking over the other one.
    release();
    m_clock = std::exchange(other.m_clock, nullptr);
  }
  return *this;
}
Clock::Busy::~Busy() {
  release();
}
void Clock::Busy::release() {
  if (m_clock)
    --m_clock->m_busy;
  m_clock = nullptr;
}

namespace {

class SystemTimer final : public ClockTimer {
public:
  explicit SystemTimer(QObject *parent) : ClockTimer(parent) {
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
  }
  void start(Millis interval) override {
    m_interval = interval;
    // The base class setter only stores the flag, so a change takes effect at the next start().
    m_timer.setSingleShot(m_singleShot);
    m_timer.start(interval);
  }
  void stop() override { m_timer.stop(); }
  bool isActive() const override { return m_timer.isActive(); }

private:
  QTimer m_timer;
};

class SystemClock final : public Clock {
public:
  // Construction fixes the origin that monotonicMs() counts from.
  SystemClock() { m_mono.start(); }
  std::chrono::system_clock::time_point wallTime() const override {
    return std::chrono::system_clock::now();
  }
  qint64 monotonicMs() const override { return m_mono.elapsed(); }
  std::unique_ptr<ClockTimer> createTimer(QObject *parent) override {
    return std::make_unique<SystemTimer>(parent);
  }

private:
  QElapsedTimer m_mono;
};

} // namespace

Clock &Clock::system() {
  static SystemClock clock;
  return clock;
}

} // namespace lirano
