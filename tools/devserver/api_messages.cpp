// Notifications, the support conversation (user and administrator sides) and image uploads.

#include "body_check.h"
#include "dev_api.h"
#include "dev_database.h"
#include "multipart.h"
#include "password_hash.h"

namespace lirano::dev {

namespace {
constexpr int kMaxText = 4000;
// 10 * 1024 * 1024 = 10,485,760 bytes for the picture itself; the whole request gets a little more
// room in storeImageMessage().
constexpr qsizetype kMaxImageBytes = qsizetype{10} * 1024 * 1024;
const QString kImageOnly = QStringLiteral("📷 Изображение");

// Keeps a database NULL apart from an empty string, so the client sees null for a message without
// text or without a picture.
QJsonValue nullable(const QVariant &v) {
  return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toString());
}

// The image's real type from its first bytes; the declared type is not trusted.
QString imageType(const QByteArray &data) {
  if (data.startsWith("\x89PNG\r\n\x1a\n"))
    return QStringLiteral("png");
  if (data.startsWith("\xFF\xD8\xFF"))
    return QStringLiteral("jpg");
  return {};
}

// Returns the error answer, or nothing on success; text is written only then. The limit counts the
// text as sent, spaces around it included, in UTF-16 units, so many emoji count as two.
std::optional<HttpAnswer> checkText(const QJsonObject &body, QString &text) {
  FieldErrors e;
  const auto t = e.text(body, QStringLiteral("text"));
  if (t && t->trimmed().isEmpty())
    e.add(QStringLiteral("text"), QStringLiteral("Сообщение не может быть пустым"));
  else if (t && t->size() > kMaxText)
    e.add(QStringLiteral("text"), QStringLiteral("Не более %1 символов").arg(kMaxText));
  if (!e.empty())
    return e.answer();
  text = t->trimmed();
  return std::nullopt;
}
} // namespace

// Notifications -------------------------------------------------------------------------------

HttpAnswer DevApi::notificationsMy(Context &ctx) {
  QJsonArray list;
  auto q = m_db.exec(QStringLiteral("SELECT id, user_id, title, body, created_at, is_read "
                                    "FROM notifications WHERE user_id = ? ORDER BY id DESC"),
                     {ctx.userId});
  while (q.next()) {
    list.append(QJsonObject{{"id", q.value(0).toInt()},
                            {"user_id", q.value(1).toInt()},
                            {"title", q.value(2).toString()},
                            {"body", q.value(3).toString()},
                            {"created_at", isoTime(q.value(4).toLongLong())},
                            {"is_read", q.value(5).toBool()}});
  }
  return HttpAnswer::ok(list);
}

HttpAnswer DevApi::notificationRead(Context &ctx) {
  // The user id in the condition makes someone else's notification look like a missing one: both
  // match no row and give 404. A non-numeric id becomes 0. The read flag is not tested, so marking
  // the same notification twice still succeeds.
  auto q =
      m_db.exec(QStringLiteral("UPDATE notifications SET is_read = 1 WHERE id = ? AND user_id = ?"),
                {ctx.params.value(0).toInt(), ctx.userId});
  if (q.numRowsAffected() <= 0)
    return HttpAnswer::detail(404, QStringLiteral("Уведомление не найдено"));
  return HttpAnswer::ok(QJsonObject{{"success", true}});
}

HttpAnswer DevApi::notificationsReadAll(Context &ctx) {
  // The is_read = 0 condition makes "marked" the number of notifications that changed. With none
  // unread the answer is still a success, with 0.
  auto q = m_db.exec(
      QStringLiteral("UPDATE notifications SET is_read = 1 WHERE user_id = ? AND is_read = 0"),
      {ctx.userId});
  return HttpAnswer::ok(QJsonObject{{"success", true}, {"marked", q.numRowsAffected()}});
}

HttpAnswer DevApi::notificationDelete(Context &ctx) {
  auto q = m_db.exec(QStringLiteral("DELETE FROM notifications WHERE id = ? AND user_id = ?"),
                     {ctx.params.value(0).toInt(), ctx.userId});
  if (q.numRowsAffected() <= 0)
    return HttpAnswer::detail(404, QStringLiteral("Уведомление не найдено"));
  return HttpAnswer::ok(QJsonObject{{"success", true}});
}

// Support, user side --------------------------------------------------------------------------

QJsonObject DevApi::messageJson(const QSqlQuery &q) const {
  return QJsonObject{{"id", q.value("id").toInt()},
                     {"user_id", q.value("user_id").toInt()},
                     {"sender", q.value("sender").toString()},
                     {"text", nullable(q.value("text"))},
                     {"image_url", nullable(q.value("image_url"))},
                     {"is_read", q.value("is_read").toBool()},
                     {"created_at", isoTime(q.value("created_at").toLongLong())}};
}

// Empty text or image path is stored as NULL, not as "". messageJson() then sends null, and
// adminChats() can tell a picture without text from a text message.
int DevApi::addSupportMessage(int userId, const QString &sender, const QString &text,
                              const QString &imageUrl) {
  return int(m_db.insert(
      QStringLiteral("INSERT INTO support_messages(user_id, sender, text, image_url, created_at) "
                     "VALUES (?, ?, ?, ?, ?)"),
      {userId, sender, text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text),
       imageUrl.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(imageUrl),
       nowMs()}));
}

// Counts support's messages alone. The user's own unread ones are the administrator's concern and
// are counted in adminChats().
int DevApi::supportUnread(int userId) const {
  return m_db
      .scalar(QStringLiteral("SELECT COUNT(*) FROM support_messages "
                             "WHERE user_id = ? AND sender = 'admin' AND is_read = 0"),
              {userId})
      .toInt();
}

// Reads the new message back instead of building it from the input, so the client gets the stored
// id, time and defaults. It is also the failure check for addSupportMessage(): an id without a row
// ends as 500.
HttpAnswer DevApi::messageAnswer(int id) const {
  auto q = m_db.exec(QStringLiteral("SELECT * FROM support_messages WHERE id = ?"), {id});
  if (!q.next())
    return HttpAnswer::detail(500, QStringLiteral("Сообщение не сохранено"));
  return HttpAnswer::ok(messageJson(q));
}

// Fetching the conversation does not mark anything as read; that takes supportMessageRead().
HttpAnswer DevApi::supportMessages(Context &ctx) {
  QJsonArray list;
  auto q = m_db.exec(QStringLiteral("SELECT * FROM support_messages WHERE user_id = ? ORDER BY id"),
                     {ctx.userId});
  while (q.next())
    list.append(messageJson(q));
  return HttpAnswer::ok(list);
}

HttpAnswer DevApi::supportUnreadCount(Context &ctx) {
  return HttpAnswer::ok(QJsonObject{{"unread_count", supportUnread(ctx.userId)}});
}

HttpAnswer DevApi::supportMessageRead(Context &ctx) {
  const int id = ctx.params.value(0).toInt();
  // An absent row gives an invalid value, which covers both an unknown id and another user's
  // message. For the user's own message the call succeeds without changing it, so support's unread
  // count stays right.
  const auto sender = m_db.scalar(
      QStringLiteral("SELECT sender FROM support_messages WHERE id = ? AND user_id = ?"),
      {id, ctx.userId});
  if (!sender.isValid())
    return HttpAnswer::detail(404, QStringLiteral("Сообщение не найдено"));
  // The user reads support's answers; their own messages are read by support.
  if (sender.toString() == QStringLiteral("admin"))
    m_db.exec(QStringLiteral("UPDATE support_messages SET is_read = 1 WHERE id = ?"), {id});
  return HttpAnswer::ok(QJsonObject{{"success", true}});
}

HttpAnswer DevApi::supportSend(Context &ctx) {
  QString text;
  if (auto failure = checkText(ctx.body, text))
    return *failure;
  return messageAnswer(addSupportMessage(ctx.userId, QStringLiteral("user"), text, {}));
}

// Support, administrator side -----------------------------------------------------------------

HttpAnswer DevApi::adminChats(Context &) {
  QJsonArray list;
  // The MAX(id) condition keeps one row per conversation, its newest message, and the inner count
  // adds what the user wrote and support has not read. Users without messages do not appear.
  // Conversations with the latest activity come first, and the id settles equal times.
  auto q = m_db.exec(QStringLiteral(
      "SELECT m.user_id, u.username, m.text, m.image_url, m.sender, m.created_at, "
      "(SELECT COUNT(*) FROM support_messages x WHERE x.user_id = m.user_id "
      " AND x.sender = 'user' AND x.is_read = 0) "
      "FROM support_messages m JOIN users u ON u.id = m.user_id "
      "WHERE m.id = (SELECT MAX(id) FROM support_messages y WHERE y.user_id = m.user_id) "
      "ORDER BY m.created_at DESC, m.id DESC"));
  while (q.next()) {
    QString last = q.value(2).toString();
    // NULL text reads as an empty string, so the placeholder is used just when there is a picture
    // and no caption.
    if (last.isEmpty() && !q.value(3).isNull())
      last = kImageOnly;
    list.append(QJsonObject{{"user_id", q.value(0).toInt()},
                            {"username", q.value(1).toString()},
                            {"last_message", last},
                            {"last_message_sender", q.value(4).toString()},
                            {"last_message_at", isoTime(q.value(5).toLongLong())},
                            {"unread_count", q.value(6).toInt()}});
  }
  return HttpAnswer::ok(list);
}

HttpAnswer DevApi::adminChat(Context &ctx) {
  const int userId = ctx.params.value(0).toInt();
  if (!m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {userId}).isValid())
    return HttpAnswer::detail(404, QStringLiteral("Пользователь не найден"));
  QJsonArray list;
  auto q = m_db.exec(QStringLiteral("SELECT * FROM support_messages WHERE user_id = ? ORDER BY id"),
                     {userId});
  while (q.next())
    list.append(messageJson(q));
  return HttpAnswer::ok(list);
}

HttpAnswer DevApi::adminRead(Context &ctx) {
  // The mirror of supportMessageRead(): just the user's messages are marked, so support's answers
  // stay unread until the user opens them. No user check is made; an unknown id marks 0.
  auto q = m_db.exec(QStringLiteral("UPDATE support_messages SET is_read = 1 "
                                    "WHERE user_id = ? AND sender = 'user' AND is_read = 0"),
                     {ctx.params.value(0).toInt()});
  return HttpAnswer::ok(QJsonObject{{"success", true}, {"marked", q.numRowsAffected()}});
}

HttpAnswer DevApi::adminReply(Context &ctx) {
  const int userId = ctx.params.value(0).toInt();
  // Checked before the text, so an unknown user gives 404 even with an invalid body, and no
  // message is stored for an account that does not exist.
  if (!m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {userId}).isValid())
    return HttpAnswer::detail(404, QStringLiteral("Пользователь не найден"));
  QString text;
  if (auto failure = checkText(ctx.body, text))
    return *failure;
  return messageAnswer(addSupportMessage(userId, QStringLiteral("admin"), text, {}));
}

// Uploads -------------------------------------------------------------------------------------

HttpAnswer DevApi::storeImageMessage(Context &ctx, int conversationUserId, const QString &sender) {
  // A cheap limit before the body is parsed. The extra 65,536 bytes leave room for part headers,
  // boundaries and the caption; the exact limit is applied to the image part below.
  if (ctx.request.body.size() > kMaxImageBytes + qsizetype{64} * 1024)
    return HttpAnswer::detail(413, QStringLiteral("Изображение больше 10 МБ"));
  const auto parts = parseMultipart(ctx.request.header("content-type"), ctx.request.body);
  FieldErrors e;
  if (!parts) {
    e.add(QStringLiteral("image"), QStringLiteral("Ожидается multipart/form-data"));
    return e.answer();
  }
  QString text;
  // Points into parts, so parts must live and stay unchanged until the image is stored. If a name
  // is repeated, the last part wins.
  const MultipartPart *image = nullptr;
  for (const auto &part : *parts) {
    // A "text" part that carries a file name is an attached file, not a caption, and is ignored.
    if (part.name == QStringLiteral("text") && part.fileName.isEmpty())
      text = QString::fromUtf8(part.data).trimmed();
    else if (part.name == QStringLiteral("image"))
      image = &part;
  }
  if (!image) {
    e.add(QStringLiteral("image"), QStringLiteral("Обязательное поле"));
    return e.answer();
  }
  if (image->data.size() > kMaxImageBytes)
    return HttpAnswer::detail(413, QStringLiteral("Изображение больше 10 МБ"));
  const QString type = imageType(image->data);
  if (type.isEmpty()) {
    e.add(QStringLiteral("image"), QStringLiteral("Поддерживаются только изображения PNG и JPEG"));
    return e.answer();
  }
  // The caption was trimmed above, so outer spaces do not count here. It may be empty, unlike a
  // plain message that goes through checkText().
  if (text.size() > kMaxText) {
    e.add(QStringLiteral("text"), QStringLiteral("Не более %1 символов").arg(kMaxText));
    return e.answer();
  }
  // The stored name is ours alone; the client's file name never reaches a path.
  const QString name = randomToken(16) + QLatin1Char('.') + type;
  // The image goes in before the message that refers to it, so a client that reads the message at
  // once can already fetch the picture.
  m_db.exec(
      QStringLiteral("INSERT INTO images(name, content_type, data, user_id, created_at) "
                     "VALUES (?, ?, ?, ?, ?)"),
      {name,
       type == QStringLiteral("png") ? QStringLiteral("image/png") : QStringLiteral("image/jpeg"),
       image->data, ctx.userId, nowMs()});
  // The stored path ends with the same name uploadedImage() searches for, so the two have to
  // agree.
  const int id =
      addSupportMessage(conversationUserId, sender, text, QStringLiteral("/images/") + name);
  return messageAnswer(id);
}

HttpAnswer DevApi::uploadSupportSend(Context &ctx) {
  return storeImageMessage(ctx, ctx.userId, QStringLiteral("user"));
}

HttpAnswer DevApi::uploadAdminReply(Context &ctx) {
  const int userId = ctx.params.value(0).toInt();
  // The conversation's owner comes from the path here, so it has to be checked;
  // uploadSupportSend() passes the caller's own id instead.
  if (!m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {userId}).isValid())
    return HttpAnswer::detail(404, QStringLiteral("Пользователь не найден"));
  return storeImageMessage(ctx, userId, QStringLiteral("admin"));
}

HttpAnswer DevApi::uploadedImage(Context &ctx) {
  auto q = m_db.exec(QStringLiteral("SELECT content_type, data FROM images WHERE name = ?"),
                     {ctx.params.value(0)});
  if (!q.next())
    return HttpAnswer::detail(404, QStringLiteral("Изображение не найдено"));
  HttpAnswer a;
  // The type was chosen from the image's bytes at upload, so it is PNG or JPEG whatever the client
  // had declared.
  a.contentType = q.value(0).toByteArray();
  a.body = q.value(1).toByteArray();
  return a;
}

} // namespace lirano::dev
