/*
 * Keeps the notice list in step with the server through coroutines that await a request and then
 * publish a new list with setState(). The object may be destroyed during any of those waits, so
 * each operation holds a QPointer to itself and its own reference to the API client, and touches
 * members afterwards only if the pointer is still set. m_lastFetch moves only on a successful
 * fetch, which is what refreshIfStale() relies on.
 */
#include "features/notifications/notifications_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "features/notifications/inbox_staleness.h"

#include <QPointer>

#include <algorithm>

namespace lirano {

NotificationsNotifier::NotificationsNotifier(ApiClient &api, Clock &clock, QObject *parent)
    : StateNotifier<QList<NotificationItem>>({}, parent), m_api(api), m_clock(clock),
      m_lastFetch(InboxStaleness::neverFetched()) {
  // The task runs at once up to its first suspension, so the request is under way when the
  // constructor returns.
  refresh();
}

NotificationsNotifier::~NotificationsNotifier() = default;

int NotificationsNotifier::unreadCount() const {
  return int(std::count_if(state().cbegin(), state().cend(),
                           [](const NotificationItem &n) { return !n.isRead; }));
}

QCoro::Task<> NotificationsNotifier::refreshIfStale() {
  if (InboxStaleness::isStale(m_lastFetch, m_clock.now()))
    co_await refresh();
}

QCoro::Task<> NotificationsNotifier::refresh() {
  QPointer<NotificationsNotifier> self(this);
  ApiClient &api = m_api;
  try {
    const Json list = co_await api.getNotifications();
    // Decoding comes before the state change: a malformed answer throws into the handler below and
    // leaves both the list and m_lastFetch as they were.
    auto items = wire::decodeList(list, NotificationItem::fromJson, "уведомления");
    if (!self)
      co_return;
    setState(std::move(items));
    // Stamped when the answer arrives, not when the request leaves. A failed fetch skips this
    // line, so the next refreshIfStale() tries again.
    m_lastFetch = m_clock.now();
  } catch (const std::exception &) {
    if (self)
      logCaught(api.failures(&lcNotify, "NOTIFY"), "fetching the notices");
  }
}

QCoro::Task<> NotificationsNotifier::markRead(qint64 id) {
  QPointer<NotificationsNotifier> self(this);
  ApiClient &api = m_api;
  try {
    co_await api.markNotificationRead(id);
  } catch (const std::exception &) {
    if (self)
      logCaught(api.failures(&lcNotify, "NOTIFY"), "marking a notice read");
    co_return;
  }
  if (!self)
    co_return;
  // The list is read after the wait, so a refresh that finished meanwhile is kept. An id no longer
  // in it changes no item.
  QList<NotificationItem> next = state();
  for (auto &item : next)
    if (item.id == id)
      item.isRead = true;
  setState(std::move(next));
}

QCoro::Task<> NotificationsNotifier::markAllRead() {
  if (unreadCount() == 0)
    co_return;
  QPointer<NotificationsNotifier> self(this);
  ApiClient &api = m_api;
  try {
    co_await api.markAllNotificationsRead();
  } catch (const std::exception &) {
    if (self)
      logCaught(api.failures(&lcNotify, "NOTIFY"), "marking all notices read");
    co_return;
  }
  if (!self)
    co_return;
  QList<NotificationItem> next = state();
  for (auto &item : next)
    item.isRead = true;
  setState(std::move(next));
}

QCoro::Task<> NotificationsNotifier::deleteNotification(qint64 id) {
  QPointer<NotificationsNotifier> self(this);
  ApiClient &api = m_api;
  try {
    co_await api.deleteNotification(id);
  } catch (const std::exception &) {
    if (self)
      logCaught(api.failures(&lcNotify, "NOTIFY"), "deleting a notice");
    co_return;
  }
  if (!self)
    co_return;
  // Built from the current list by leaving out the id, which keeps the server's order for the
  // rest.
  QList<NotificationItem> next;
  for (const auto &item : state())
    if (item.id != id)
      next.append(item);
  setState(std::move(next));
}

} // namespace lirano
