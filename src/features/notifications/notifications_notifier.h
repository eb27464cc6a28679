#pragma once

#include "core/async/clock.h"
#include "core/models/notification_item.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>

namespace lirano {

class ApiClient;

// The user's notice inbox in the server's order. Changes are confirmed, not optimistic: the
// list changes only after the server has agreed. Every failure is silent and keeps the list.
class NotificationsNotifier : public StateNotifier<QList<NotificationItem>> {
  Q_OBJECT
public:
  // Starts the first fetch without waiting.
  NotificationsNotifier(ApiClient &api, Clock &clock, QObject *parent = nullptr);
  ~NotificationsNotifier() override;

  int unreadCount() const;
  QDateTime lastFetch() const { return m_lastFetch; }

  QCoro::Task<> refreshIfStale();
  QCoro::Task<> refresh();
  QCoro::Task<> markRead(qint64 id);
  // Sends nothing when every item is read already (an empty inbox counts as read).
  QCoro::Task<> markAllRead();
  QCoro::Task<> deleteNotification(qint64 id);

  // For the screens: the operations above, started without waiting.
  Q_INVOKABLE void requestRefreshIfStale() { refreshIfStale(); }
  Q_INVOKABLE void requestRefresh() { refresh(); }
  Q_INVOKABLE void requestMarkRead(qint64 id) { markRead(id); }
  Q_INVOKABLE void requestMarkAllRead() { markAllRead(); }
  Q_INVOKABLE void requestDelete(qint64 id) { deleteNotification(id); }

private:
  ApiClient &m_api;
  Clock &m_clock;
  QDateTime m_lastFetch;
};

} // namespace lirano
