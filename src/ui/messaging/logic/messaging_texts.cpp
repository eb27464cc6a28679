/*
 * Turns times, message text and notice titles into the strings and names that the messaging
 * screens show. The functions keep no state of their own and take the current time as an argument,
 * so one refresh can measure its rows against the same moment. For a notice, noticeKind() reads
 * the raw title, and its result selects both accent and icon; noticeTitleText() strips symbols
 * that noticeKind() looks for, so it must not run first.
 */
#include "ui/messaging/logic/messaging_texts.h"

#include <QRegularExpression>
#include <QUrl>

namespace lirano {

namespace {
// Dates are compared after conversion to local time, so a header changes at the person's midnight
// and not at the server's.
QDate localDate(const QDateTime &t) {
  return t.toLocalTime().date();
}
} // namespace

QString chatBubbleTime(const QDateTime &time) {
  return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// The numeric form also serves days in the future. Only the month is padded, so 5 March 2026 gives
// 5.03.2026.
QString chatDateHeader(const QDateTime &time, const QDateTime &now) {
  const QDate day = localDate(time);
  if (day == localDate(now))
    return QStringLiteral("Сегодня");
  if (day == localDate(now.addSecs(-86'400)))
    return QStringLiteral("Вчера");
  return QStringLiteral("%1.%2.%3")
      .arg(day.day())
      .arg(day.month(), 2, 10, QLatin1Char('0'))
      .arg(day.year());
}

// Compares neighbours only: 23:59 and 00:01 get separate headers, and messages out of time order
// would repeat one.
bool chatNeedsDateHeader(const std::optional<QDateTime> &previous, const QDateTime &time) {
  return !previous || localDate(*previous) != localDate(time);
}

QString chatTitle(bool adminMode, const std::optional<qint64> &chatUserId,
                  const QString &userName) {
  if (!adminMode)
    return QStringLiteral("Поддержка");
  if (!userName.isEmpty())
    return userName;
  // Without an id this reads "User #0".
  return QStringLiteral("User #%1").arg(chatUserId.value_or(0));
}

QString chatLinkAt(const QString &text, int position) {
  static const QRegularExpression link(QStringLiteral(R"(https?://[^\s<>"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QString closing = QStringLiteral(".,;:!?)]}'\"»…");
  for (auto it = link.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString url = m.captured();
    while (!url.isEmpty() && closing.contains(url.back()))
      url.chop(1);
    // The range uses the trimmed length. A match at 4 with 20 characters, the last a full stop,
    // covers positions 4 to 22; position 23 finds nothing.
    if (position >= m.capturedStart() && position < m.capturedStart() + url.size())
      return url;
  }
  return {};
}

// The host check turns away text that has a web scheme but names no site; the scheme check keeps
// other handlers from being started.
bool isOpenableChatLink(const QString &link) {
  const QUrl url(link, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

// Each unit is cut down, not rounded: 3,599 seconds is 59 minutes, 3,600 is 1 hour, and 604,799 is
// still 6 days. One second more gives the date, without a year.
QString relativeTimeText(const QDateTime &time, const QDateTime &now) {
  const qint64 seconds = time.secsTo(now);
  if (seconds < 60)
    return QStringLiteral("сейчас");
  const qint64 minutes = seconds / 60;
  if (minutes < 60)
    return QStringLiteral("%1 мин").arg(minutes);
  const qint64 hours = minutes / 60;
  if (hours < 24)
    return QStringLiteral("%1 ч").arg(hours);
  const qint64 days = hours / 24;
  if (days < 7)
    return QStringLiteral("%1 дн").arg(days);
  const QDate day = localDate(time);
  return QStringLiteral("%1.%2").arg(day.day()).arg(day.month(), 2, 10, QLatin1Char('0'));
}

QString adminChatAvatarLetter(const QString &username) {
  if (username.isEmpty())
    return QStringLiteral("?");
  // One character as a person sees it (a surrogate pair stays whole).
  const qsizetype length = username.at(0).isHighSurrogate() && username.size() > 1 ? 2 : 1;
  return username.left(length).toUpper();
}

QString adminChatPreview(const QString &lastMessage, const QString &lastSender) {
  if (lastSender == QStringLiteral("admin"))
    return QStringLiteral("Вы: ") + lastMessage;
  return lastMessage;
}

QString unreadBadgeText(int count) {
  return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

// The order of the tests settles titles that match several: "✅ Подписка обновлена" is success, not
// updated. Matching is case-sensitive, and some entries are word stems, so "заканчив" covers
// "заканчивается".
NoticeKind noticeKind(const QString &title) {
  const auto has = [&title](const char *text) { return title.contains(QString::fromUtf8(text)); };
  if (has("❌") || has("истекла"))
    return NoticeKind::expired;
  // Both code points must be present; a bare ⚠ is not enough and leaves the choice to the words.
  if (has("\xE2\x9A\xA0\xEF\xB8\x8F") || has("заканчив")) // ⚠ with the emoji selector
    return NoticeKind::ending;
  if (has("🔴") || has("завтра"))
    return NoticeKind::tomorrow;
  if (has("✅") || has("успешно") || has("Оплата"))
    return NoticeKind::success;
  if (has("обновлен") || has("🔄"))
    return NoticeKind::updated;
  return NoticeKind::news;
}

QString noticeAccentName(NoticeKind kind) {
  // There is no default branch, so a compiler that checks switches over enums can report a new
  // kind that has no colour.
  switch (kind) {
  case NoticeKind::expired:
    return QStringLiteral("red");
  case NoticeKind::ending:
    return QStringLiteral("orange");
  case NoticeKind::tomorrow:
    return QStringLiteral("deepOrange");
  case NoticeKind::success:
    return QStringLiteral("green");
  case NoticeKind::updated:
    return QStringLiteral("lightBlue");
  case NoticeKind::news:
    break;
  }
  return QStringLiteral("blue");
}

QString noticeIconName(NoticeKind kind) {
  switch (kind) {
  case NoticeKind::expired:
    return QStringLiteral("error_outline");
  case NoticeKind::ending:
    return QStringLiteral("warning");
  case NoticeKind::tomorrow:
    return QStringLiteral("clock");
  case NoticeKind::success:
    return QStringLiteral("check_circle");
  case NoticeKind::updated:
    return QStringLiteral("sync");
  case NoticeKind::news:
    break;
  }
  return QStringLiteral("campaign");
}

QString noticeTitleText(const QString &title) {
  QString out = title;
  // The sign and U+FE0F are removed separately, so a bare ⚠ goes too. Symbols are taken out
  // anywhere in the title, and trimming afterwards removes the space that a leading one leaves.
  for (const char *symbol : {"⚠", "\xEF\xB8\x8F", "🔴", "❌", "✅", "🔄"})
    out.remove(QString::fromUtf8(symbol));
  return out.trimmed();
}

} // namespace lirano
