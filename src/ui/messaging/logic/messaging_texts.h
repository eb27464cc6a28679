#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// Texts of the support chat, the administrators' chat list and the notice inbox. Times are shown
// as the person's local time (the server's stamps carry their zone).

// A bubble's time: "09:05".
QString chatBubbleTime(const QDateTime &time);
// "Сегодня", "Вчера" (the day of exactly 86,400 seconds ago) or "5.03.2026".
QString chatDateHeader(const QDateTime &time, const QDateTime &now);
// A header stands above the first message and wherever the calendar date changes.
bool chatNeedsDateHeader(const std::optional<QDateTime> &previous, const QDateTime &time);
// Header title of a conversation: the name, or "User #42" without one.
QString chatTitle(bool adminMode, const std::optional<qint64> &chatUserId, const QString &userName);

// The web link (http or https) in a message's text that covers `position` (a character index),
// or an empty string. A link ends at white space; closing punctuation after it is not part of it.
QString chatLinkAt(const QString &text, int position);
// Only web links with a host are opened from a message.
bool isOpenableChatLink(const QString &link);

// Age of a notice or a chat's last message: "сейчас", "5 мин", "3 ч", "2 дн", "5.03" (a week or
// more). A time in the future reads "сейчас".
QString relativeTimeText(const QDateTime &time, const QDateTime &now);

// Administrators' chat list.
QString adminChatAvatarLetter(const QString &username);
QString adminChatPreview(const QString &lastMessage, const QString &lastSender);
QString unreadBadgeText(int count); // "99+" from 100 on

// How a notice looks, chosen by its title (first matching row wins).
enum class NoticeKind { expired, ending, tomorrow, success, updated, news };
NoticeKind noticeKind(const QString &title);
QString noticeAccentName(NoticeKind kind); // a colour name of AppTheme.notice
QString noticeIconName(NoticeKind kind);
// The title without its decoration symbols (⚠, U+FE0F, 🔴, ❌, ✅, 🔄), trimmed.
QString noticeTitleText(const QString &title);

} // namespace lirano
