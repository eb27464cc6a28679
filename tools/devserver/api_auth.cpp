// Accounts and tokens: registration, sign-in, rotating refresh tokens, profile.

#include "body_check.h"
#include "dev_api.h"
#include "dev_database.h"
#include "password_hash.h"

namespace lirano::dev {

namespace {
// There is no "@" in the allowed set, while kEmail demands one. A name registered here can
// therefore not look like an address, which lets authLogin() compare one input with both columns.
const QRegularExpression kUsername(QStringLiteral("^[A-Za-z0-9_.-]{3,32}$"));
const QRegularExpression kEmail(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
constexpr int kMinPassword = 8;
constexpr int kMaxPassword = 128;
constexpr int kMaxName = 64;

// A missing password adds nothing here, so the caller decides whether absence is an error. Lengths
// are QString sizes: 7 is refused, 8 and 128 pass, 129 is refused.
void checkPassword(FieldErrors &e, const QString &field, const std::optional<QString> &password) {
  if (!password)
    return;
  if (password->size() < kMinPassword)
    e.add(field, QStringLiteral("Не менее %1 символов").arg(kMinPassword));
  else if (password->size() > kMaxPassword)
    e.add(field, QStringLiteral("Не более %1 символов").arg(kMaxPassword));
}
} // namespace

// Field errors are collected first and sent together; the conflict checks run after that, when the
// values are known to be well formed.
HttpAnswer DevApi::authRegister(Context &ctx) {
  FieldErrors e;
  const auto username = e.text(ctx.body, QStringLiteral("username"));
  const auto name = e.text(ctx.body, QStringLiteral("name"), false);
  const auto email = e.text(ctx.body, QStringLiteral("email"));
  const auto password = e.text(ctx.body, QStringLiteral("password"));
  const auto referral = e.text(ctx.body, QStringLiteral("referral_code"), false);
  const auto fcm = e.text(ctx.body, QStringLiteral("fcm_token"), false);
  const auto deviceId = e.text(ctx.body, QStringLiteral("device_id"), false);
  // The name is matched untrimmed, so surrounding spaces fail the pattern. The address is trimmed
  // for the check, the duplicate lookup and the insert alike; these three must stay in step.
  if (username && !kUsername.match(*username).hasMatch())
    e.add(QStringLiteral("username"),
          QStringLiteral("От 3 до 32 символов: латинские буквы, цифры, «_», «.», «-»"));
  if (email && !kEmail.match(email->trimmed()).hasMatch())
    e.add(QStringLiteral("email"), QStringLiteral("Некорректный адрес электронной почты"));
  checkPassword(e, QStringLiteral("password"), password);
  if (name && name->trimmed().size() > kMaxName)
    e.add(QStringLiteral("name"), QStringLiteral("Не более %1 символов").arg(kMaxName));
  // -1 stands for "no referrer". A blank code counts as no code, but a code that is given and
  // unknown is a field error and stops the registration. Letter case does not matter.
  int referrerId = -1;
  if (referral && !referral->trimmed().isEmpty()) {
    const auto id =
        m_db.scalar(QStringLiteral("SELECT id FROM users WHERE referral_code = ? COLLATE NOCASE"),
                    {referral->trimmed()});
    if (id.isValid())
      referrerId = id.toInt();
    else
      e.add(QStringLiteral("referral_code"), QStringLiteral("Код не найден"));
  }
  // Below this return the required fields are dereferenced without a test. That relies on text()
  // having recorded an error for a required field it could not deliver.
  if (!e.empty())
    return e.answer();

  if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE username = ?"), {*username}).isValid())
    return HttpAnswer::detail(409, QStringLiteral("Username already registered"));
  if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE email = ?"), {email->trimmed()})
          .isValid())
    return HttpAnswer::detail(409, QStringLiteral("Email already registered"));

  const int id = createUser(*username, email->trimmed(), name.value_or(QString()).trimmed(),
                            *password, deviceId.value_or(QString()), referrerId, false);
  if (id <= 0)
    return HttpAnswer::detail(500, QStringLiteral("Не удалось создать пользователя"));
  // The row must exist before the push token can be attached. An absent or empty token leaves the
  // column as createUser() left it.
  if (fcm && !fcm->isEmpty())
    m_db.exec(QStringLiteral("UPDATE users SET fcm_token = ? WHERE id = ?"), {*fcm, id});
  auto answer = authAnswer(id);
  answer.insert("message", QStringLiteral("Регистрация прошла успешно"));
  return HttpAnswer::json(201, answer);
}

HttpAnswer DevApi::authLogin(Context &ctx) {
  FieldErrors e;
  const auto username = e.text(ctx.body, QStringLiteral("username"));
  const auto password = e.text(ctx.body, QStringLiteral("password"));
  const auto fcm = e.text(ctx.body, QStringLiteral("fcm_token"), false);
  // The value is not used; the call is here for the type error it may add to the answer.
  e.text(ctx.body, QStringLiteral("client_type"), false);
  if (!e.empty())
    return e.answer();
  // The login name or the e-mail address.
  auto q = m_db.exec(QStringLiteral("SELECT id, password_hash, is_active FROM users "
                                    "WHERE username = ? OR email = ?"),
                     {username->trimmed(), username->trimmed()});
  // next() has to come first, because it puts the query on the row whose hash is read. An unknown
  // account and a wrong password share one answer, so the reply does not tell which it was.
  if (!q.next() || !verifyPassword(*password, q.value(1).toString()))
    return HttpAnswer::detail(401, QStringLiteral("Неверный логин или пароль"));
  // Tested after the password, so the disabled state is shown just to someone who knows it.
  if (!q.value(2).toBool())
    return HttpAnswer::detail(403, QStringLiteral("Учётная запись отключена"));
  const int id = q.value(0).toInt();
  if (fcm && !fcm->isEmpty())
    m_db.exec(QStringLiteral("UPDATE users SET fcm_token = ? WHERE id = ?"), {*fcm, id});
  auto answer = authAnswer(id);
  answer.insert("devices", devicesJson(id));
  return HttpAnswer::ok(answer);
}

HttpAnswer DevApi::authRefresh(Context &ctx) {
  FieldErrors e;
  const auto token = e.text(ctx.body, QStringLiteral("refresh_token"));
  if (!e.empty())
    return e.answer();
  // The table is searched by digest, so the token text itself is not part of the query.
  const QString digest = tokenDigest(*token);
  auto q = m_db.exec(QStringLiteral("SELECT user_id, expires_at, revoked FROM refresh_tokens "
                                    "WHERE token_hash = ?"),
                     {digest});
  // Unknown, revoked and expired tokens give the same 401. A token whose expiry equals the current
  // millisecond already counts as expired.
  if (!q.next() || q.value(2).toBool() || q.value(1).toLongLong() <= nowMs())
    return HttpAnswer::detail(401, QStringLiteral("Invalid refresh token"));
  const int userId = q.value(0).toInt();
  // Rotation: a refresh token works once.
  m_db.exec(QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE token_hash = ?"), {digest});
  return HttpAnswer::ok(QJsonObject{{"access_token", issueAccessToken(userId)},
                                    {"refresh_token", newRefreshToken(userId)},
                                    {"token_type", "bearer"},
                                    {"expires_in", m_options.accessTokenLifetimeSec}});
}

HttpAnswer DevApi::authFcmToken(Context &ctx) {
  FieldErrors e;
  const auto token = e.text(ctx.body, QStringLiteral("fcm_token"));
  if (!e.empty())
    return e.answer();
  // The column holds one token per user, so the last device to report replaces the one before it.
  m_db.exec(QStringLiteral("UPDATE users SET fcm_token = ? WHERE id = ?"), {*token, ctx.userId});
  return HttpAnswer::ok(QJsonObject{{"success", true}});
}

HttpAnswer DevApi::authChangePassword(Context &ctx) {
  FieldErrors e;
  const auto oldPassword = e.text(ctx.body, QStringLiteral("old_password"));
  const auto newPassword = e.text(ctx.body, QStringLiteral("new_password"));
  // The length rule applies to the new password alone; the old one only has to match the stored
  // hash.
  checkPassword(e, QStringLiteral("new_password"), newPassword);
  if (!e.empty())
    return e.answer();
  const auto hash =
      m_db.scalar(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {ctx.userId});
  if (!verifyPassword(*oldPassword, hash.toString()))
    return HttpAnswer::detail(400, QStringLiteral("Неверный текущий пароль"));
  m_db.exec(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
            {hashPassword(*newPassword, m_options.fastPasswordHashing), ctx.userId});
  // Every other session ends with the old password.
  m_db.exec(QStringLiteral("UPDATE refresh_tokens SET revoked = 1 WHERE user_id = ?"),
            {ctx.userId});
  // Access tokens are deleted where refresh tokens are flagged. Both statements must run before
  // authAnswer(), or the tokens in the caller's own new answer would be ended too.
  m_db.exec(QStringLiteral("DELETE FROM access_tokens WHERE user_id = ?"), {ctx.userId});
  return HttpAnswer::ok(authAnswer(ctx.userId));
}

HttpAnswer DevApi::authMe(Context &ctx) {
  return HttpAnswer::ok(userJson(ctx.userId));
}

HttpAnswer DevApi::authUpdateMe(Context &ctx) {
  FieldErrors e;
  const auto name = e.text(ctx.body, QStringLiteral("name"));
  // Both tests look at the trimmed name, which is also what gets stored: 64 letters with spaces
  // around them pass, spaces alone do not.
  if (name && name->trimmed().isEmpty())
    e.add(QStringLiteral("name"), QStringLiteral("Имя не может быть пустым"));
  else if (name && name->trimmed().size() > kMaxName)
    e.add(QStringLiteral("name"), QStringLiteral("Не более %1 символов").arg(kMaxName));
  if (!e.empty())
    return e.answer();
  m_db.exec(QStringLiteral("UPDATE users SET name = ? WHERE id = ?"),
            {name->trimmed(), ctx.userId});
  return HttpAnswer::ok(userJson(ctx.userId));
}

} // namespace lirano::dev
