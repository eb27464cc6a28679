/*
 * Mirrors the inbox controller's notices as rows for QML. Each change of the inbox and each tick
 * of a one-minute timer runs update(), which rebuilds the rows and the unread flag and then emits
 * changed(). Commands from QML go to the inbox and leave the rows alone; its change signal brings
 * the result back. The inbox and the clock are borrowed, and the clock must outlive this model.
 */
#include "notifications_model.h"

#include "core/async/clock.h"
#include "features/notifications/notifications_notifier.h"
#include "ui/messaging/logic/messaging_texts.h"
#include "ui/session/app_ui_context.h"

#include <QQmlEngine>

namespace lirano {

// These role names must match the map keys that update() fills in.
NotificationsModel::NotificationsModel(QObject *parent)
    : QObject(parent),
      m_rows({"key", "noticeId", "title", "body", "time", "accent", "kindIcon", "unread"}, this) {}

NotificationsModel::~NotificationsModel() = default;

// Call it once per model: a second call adds connections and does not drop those to the earlier
// inbox. The clock is stored before update() because update() reads it whenever an inbox is set.
void NotificationsModel::useInbox(NotificationsNotifier &inbox, Clock &clock) {
  m_inbox = &inbox;
  m_clock = &clock;
  connect(&inbox, &NotifierBase::changed, this, &NotificationsModel::update);
  m_minute = clock.createTimer(this);
  connect(m_minute.get(), &ClockTimer::timeout, this, &NotificationsModel::update);
  m_minute->start(std::chrono::minutes(1));
  update();
}

void NotificationsModel::componentComplete() {
  // An inbox handed over earlier wins over the engine's. With neither, the screen shows its empty
  // state.
  if (!m_inbox) {
    if (auto deps = screenDeps(this, &UiContext::messaging))
      useInbox(deps->inbox, deps->clock);
  }
  update();
}

void NotificationsModel::refresh() {
  if (m_inbox)
    m_inbox->refresh();
}

// An id that is already read or not in the inbox causes no call.
void NotificationsModel::open(qint64 id) {
  if (!m_inbox)
    return;
  for (const NotificationItem &n : m_inbox->state())
    if (n.id == id && !n.isRead)
      m_inbox->markRead(id);
}

void NotificationsModel::markAllRead() {
  if (m_inbox)
    m_inbox->markAllRead();
}

void NotificationsModel::remove(qint64 id) {
  if (m_inbox)
    m_inbox->deleteNotification(id);
}

void NotificationsModel::update() {
  QList<QVariantMap> rows;
  bool unread = false;
  if (m_inbox) {
    // Read once, so ages in one pass are measured from the same moment.
    const QDateTime now = m_clock->now();
    for (const NotificationItem &n : m_inbox->state()) {
      // The kind comes from the raw title, since the row's own title has lost its symbols.
      const NoticeKind kind = noticeKind(n.title);
      unread = unread || !n.isRead;
      rows.append(QVariantMap{{QStringLiteral("key"), n.id},
                              {QStringLiteral("noticeId"), n.id},
                              {QStringLiteral("title"), noticeTitleText(n.title)},
                              {QStringLiteral("body"), n.body},
                              {QStringLiteral("time"), relativeTimeText(n.createdAt, now)},
                              {QStringLiteral("accent"), noticeAccentName(kind)},
                              {QStringLiteral("kindIcon"), noticeIconName(kind)},
                              {QStringLiteral("unread"), !n.isRead}});
    }
  }
  // The flag and the rows are set before changed(), because hasUnread and showEmpty are read again
  // on that signal.
  m_hasUnread = unread;
  m_rows.reset(rows);
  emit changed();
}

} // namespace lirano
