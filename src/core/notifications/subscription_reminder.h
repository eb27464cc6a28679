#pragma once

#include "core/async/clock.h"
#include "core/notifications/notification_service.h"
#include "core/storage/preference_store.h"
#include "core/util/test_probe.h"

#include <QObject>

#include <memory>

namespace lirano {

// The reminder about the end of the subscription while the program runs: every twelve hours
// (the first check twelve hours after start) a notice when three days are left or the
// subscription has run out.
class SubscriptionReminder : public QObject {
  Q_OBJECT
public:
  SubscriptionReminder(PreferenceStore &store, NotificationService &notices, Clock &clock,
                       QObject *parent = nullptr);
  ~SubscriptionReminder() override;

  static constexpr Millis period{43200LL * 1000};

  // Starts the periodic timer; it lives as long as this object. A second call does nothing.
  void start();
  bool isRunning() const;

private:
  friend struct TestProbe<SubscriptionReminder>;

  // One check: notice 100 at exactly 3 days left, 101 at 0 days or less.
  QCoro::Task<> _checkSubscriptionWindows();
  QCoro::Task<> tick();

  PreferenceStore &m_store;
  NotificationService &m_notices;
  Clock &m_clock;
  std::unique_ptr<ClockTimer> m_timer;
};

} // namespace lirano
