/*
 * Turns the administrators' chat list into rows for QML. The rows are rebuilt whole when the
 * controller reports a change and once a minute, because their time texts are relative to now. The
 * controller is either handed in through useController() or taken from the UI context when the
 * component completes; without one the list stays empty.
 */
#include "admin_chats_model.h"

#include "core/async/clock.h"
#include "features/support/admin_chats_notifier.h"
#include "ui/messaging/logic/messaging_texts.h"
#include "ui/session/app_ui_context.h"

#include <QQmlEngine>

namespace lirano {

AdminChatsModel::AdminChatsModel(QObject *parent)
    : QObject(parent),
      m_rows({"key", "userId", "name", "letter", "time", "preview", "unread", "badge"}, this) {}

AdminChatsModel::~AdminChatsModel() = default;

bool AdminChatsModel::showSpinner() const {
  return m_controller && m_controller->state().loading;
}

// Held back while loading, so an unfinished first load does not look like an empty list.
bool AdminChatsModel::showEmpty() const {
  return !showSpinner() && m_rows.rowCount() == 0;
}

void AdminChatsModel::useController(std::unique_ptr<AdminChatsNotifier> controller, Clock &clock) {
  m_controller = std::move(controller);
  // Has to be set before refresh() runs, which reads the clock whenever there is a controller.
  m_clock = &clock;
  connect(m_controller.get(), &NotifierBase::changed, this, &AdminChatsModel::refresh);
  m_minute = clock.createTimer(this);
  connect(m_minute.get(), &ClockTimer::timeout, this, &AdminChatsModel::refresh);
  m_minute->start(std::chrono::minutes(1));
  refresh();
}

void AdminChatsModel::componentComplete() {
  // A controller handed in earlier is kept and not replaced by the context's.
  if (!m_controller) {
    if (auto deps = screenDeps(this, &UiContext::messaging); deps && deps->adminChats)
      useController(deps->adminChats(), deps->clock);
  }
  if (m_controller)
    m_controller->open();
  refresh();
}

void AdminChatsModel::reload() {
  if (m_controller)
    m_controller->load();
}

void AdminChatsModel::refresh() {
  QList<QVariantMap> rows;
  if (m_controller) {
    const QDateTime now = m_clock->now();
    for (const AdminChatItem &c : m_controller->state().chats) {
      rows.append(QVariantMap{
          {QStringLiteral("key"), c.userId},
          {QStringLiteral("userId"), c.userId},
          {QStringLiteral("name"), c.username},
          {QStringLiteral("letter"), adminChatAvatarLetter(c.username)},
          {QStringLiteral("time"),
           c.lastMessageAt ? relativeTimeText(*c.lastMessageAt, now) : QString()},
          {QStringLiteral("preview"), adminChatPreview(c.lastMessage, c.lastMessageSender)},
          {QStringLiteral("unread"), c.unreadCount > 0},
          {QStringLiteral("badge"), unreadBadgeText(c.unreadCount)}});
    }
  }
  // The rows go first: showEmpty() counts them when QML reacts to the signal.
  m_rows.reset(rows);
  emit changed();
}

} // namespace lirano
