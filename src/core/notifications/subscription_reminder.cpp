/*
 * Checks the cached subscription expiry at a fixed period while the program runs and shows a
 * notice when one is due. The timer calls tick, which runs the check and logs its failures. The
 * notice service must have been initialised elsewhere, since nothing here does it and show would
 * throw.
 */
#include "core/notifications/subscription_reminder.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/storage/pref_keys.h"

#include <QPointer>

namespace lirano {

SubscriptionReminder::SubscriptionReminder(PreferenceStore &store, NotificationService &notices,
                                           Clock &clock, QObject *parent)
    : QObject(parent), m_store(store), m_notices(notices), m_clock(clock) {}

SubscriptionReminder::~SubscriptionReminder() = default;

void SubscriptionReminder::start() {
  // A second start keeps the existing timer, so ticks are not doubled.
  if (m_timer)
    return;
  m_timer = m_clock.createTimer(this);
  m_timer->setSingleShot(false);
  connect(m_timer.get(), &ClockTimer::timeout, this, [this] { tick(); });
  // The first check comes one full period after the start, not at once.
  m_timer->start(period);
}

bool SubscriptionReminder::isRunning() const {
  return m_timer && m_timer->isActive();
}

QCoro::Task<> SubscriptionReminder::tick() {
  // Nobody waits for a tick: a refused notice is logged here, and the next tick tries again.
  try {
    co_await _checkSubscriptionWindows();
  } catch (const std::exception &e) {
    qCWarning(lcNotify).noquote() << "NOTIFY: subscription reminder failed:" << e.what();
  }
}

QCoro::Task<> SubscriptionReminder::_checkSubscriptionWindows() {
  const auto cached = m_store.getString(keys::cachedUserForNotifications);
  if (!cached)
    co_return;
  std::optional<QDateTime> expiry;
  try {
    expiry = notices::cachedExpiry(*cached);
  } catch (const std::invalid_argument &) {
    logCaught(FailureLog{&lcNotify, QStringLiteral("NOTIFY")}, "reading the cached expiry");
    co_return; // not a JSON object: no notice, the next tick reads it again
  }
  if (!expiry)
    co_return;
  // One or two whole days left stay silent here; 3 covers 72 hours up to just under 96. Successive
  // ticks in the same window show the notice again under the same id.
  const qint64 days = notices::wholeDaysUntil(m_clock.now(), *expiry);
  std::optional<Notice> notice;
  if (days == 3)
    notice = notices::subscriptionEnding();
  else if (days <= 0)
    notice = notices::subscriptionExpired();
  if (notice)
    co_await m_notices.show(*notice);
}

} // namespace lirano
