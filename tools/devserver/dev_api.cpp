/*
 * Dispatches requests to handlers and holds the helpers they share. The constructor fills a route
 * table; route() finds the entry, authenticates, checks rights, parses the JSON body where the
 * route asks for one and calls the handler with a Context. The rest reads and writes the database:
 * JSON views of users, plans, devices and keys, token issue, plan extension and account creation.
 * Handlers rely on that order, since userId and body are set only by the time they run.
 */
#include "dev_api.h"

#include "body_check.h"
#include "dev_database.h"
#include "password_hash.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

namespace lirano::dev {

// Always UTC with whole seconds: the milliseconds are dropped, so 1500 becomes
// 1970-01-01T00:00:01Z.
QString isoTime(qint64 epochMs) {
  return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODate);
}

qint64 nowMs() {
  return QDateTime::currentMSecsSinceEpoch();
}

// Errors keep the order in which they were added, and a field can appear more than once. Handlers
// that read the query string pass "query", so that loc points to the right place.
HttpAnswer FieldErrors::answer(const QString &where) const {
  QJsonArray detail;
  for (const auto &[field, msg] : m_items) {
    detail.append(
        QJsonObject{{"loc", QJsonArray{where, field}}, {"msg", msg}, {"type", "value_error"}});
  }
  return HttpAnswer::json(422, QJsonObject{{"detail", detail}});
}

// For a required field, nullopt always comes with a recorded error, so callers may dereference the
// result once empty() has passed. An empty string is a valid value here; callers that need more
// check it themselves.
std::optional<QString> FieldErrors::text(const QJsonObject &body, const QString &field,
                                         bool required) {
  const auto v = body.value(field);
  // An explicit null counts as absent, so an optional field may be sent as null.
  if (v.isUndefined() || v.isNull()) {
    if (required)
      add(field, QStringLiteral("Обязательное поле"));
    return std::nullopt;
  }
  if (!v.isString()) {
    add(field, QStringLiteral("Должно быть строкой"));
    return std::nullopt;
  }
  return v.toString();
}

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The two special codes get fixed names ahead of anything in the plans table. Other codes use the
// table's name, or the bare code when there is none.
QString planDisplayName(const QString &code, const QString &fromTable) {
  if (code == QStringLiteral("emergency"))
    return QStringLiteral("Доступ 1 час");
  if (code == QStringLiteral("promo"))
    return QStringLiteral("Промо");
  return fromTable.isEmpty() ? code : fromTable;
}
} // namespace

// Each entry gives method, path pattern, access level and handler; the trailing true asks route()
// to parse a JSON object first. Capture groups in the pattern become ctx.params in order. The port
// arrives as a function, so it need not be known when this object is built.
DevApi::DevApi(DevDatabase &db, DevServerOptions &options, std::function<quint16()> port)
    : m_db(db), m_options(options), m_port(std::move(port)) {
  const auto P = Access::Public;
  const auto U = Access::User;
  const auto A = Access::Admin;
  addRoute("POST", "/auth/register", P, &DevApi::authRegister, true);
  addRoute("POST", "/auth/login", P, &DevApi::authLogin, true);
  addRoute("POST", "/auth/refresh", P, &DevApi::authRefresh, true);
  addRoute("POST", "/auth/fcm-token", U, &DevApi::authFcmToken, true);
  addRoute("POST", "/auth/change-password", U, &DevApi::authChangePassword, true);
  addRoute("GET", "/auth/me", U, &DevApi::authMe);
  addRoute("PUT", "/auth/me", U, &DevApi::authUpdateMe, true);
  addRoute("GET", "/app/startup", U, &DevApi::appStartup);
  addRoute("GET", "/app/version", P, &DevApi::appVersion);
  addRoute("GET", "/plans/list", P, &DevApi::plansList);
  addRoute("GET", "/regions/list", P, &DevApi::regionsList);
  addRoute("GET", "/vpn-keys/devices", U, &DevApi::devicesList);
  addRoute("POST", "/vpn-keys/bind-device", U, &DevApi::bindDevice, true);
  // The group takes exactly one path segment and hands it to unbindDevice as params[0].
  addRoute("DELETE", "/vpn-keys/devices/([^/]+)", U, &DevApi::unbindDevice);
  addRoute("POST", "/vpn-keys/switch-region", U, &DevApi::switchRegion);
  addRoute("POST", "/vpn-keys/activate-temporary", U, &DevApi::activateTemporary);
  addRoute("POST", "/vpn-keys/deactivate-temporary", U, &DevApi::deactivateTemporary);
  addRoute("GET", "/vpn-keys/connection-health", U, &DevApi::connectionHealth);
  addRoute("POST", "/vpn-keys/cascade/create", U, &DevApi::cascadeCreate, true);
  addRoute("GET", "/vpn-keys/cascade/list", U, &DevApi::cascadeList);
  addRoute("POST", "/vpn-keys/emergency-access", U, &DevApi::emergencyAccess, true);
  addRoute("GET", "/settings/bypass-ru-domains", P, &DevApi::bypassRuDomains);
  addRoute("GET", "/settings/adblock-domains", P, &DevApi::adblockDomains);
  addRoute("GET", "/referrals/my", U, &DevApi::referralsMy);
  addRoute("GET", "/promo-codes/my", U, &DevApi::promosMy);
  addRoute("POST", "/promo-codes/apply", U, &DevApi::promoApply, true);
  addRoute("GET", "/payments/calculate-price", U, &DevApi::calculatePrice);
  addRoute("GET", "/payments/calculate-prices", U, &DevApi::calculatePrices);
  addRoute("GET", "/notifications/my", U, &DevApi::notificationsMy);
  addRoute("POST", "/notifications/read-all", U, &DevApi::notificationsReadAll);
  // Only digits match, so a path such as /notifications/abc/read ends in 404 before any handler
  // runs.
  addRoute("POST", "/notifications/(\\d+)/read", U, &DevApi::notificationRead);
  addRoute("DELETE", "/notifications/(\\d+)", U, &DevApi::notificationDelete);
  addRoute("GET", "/support/unread-count", U, &DevApi::supportUnreadCount);
  addRoute("GET", "/support/messages", U, &DevApi::supportMessages);
  addRoute("POST", "/support/messages/(\\d+)/read", U, &DevApi::supportMessageRead);
  addRoute("POST", "/support/send", U, &DevApi::supportSend, true);
  addRoute("GET", "/support/admin/chats", A, &DevApi::adminChats);
  addRoute("GET", "/support/admin/chat/(\\d+)", A, &DevApi::adminChat);
  addRoute("POST", "/support/admin/read/(\\d+)", A, &DevApi::adminRead);
  addRoute("POST", "/support/admin/reply/(\\d+)", A, &DevApi::adminReply, true);
  // Registered without the JSON flag, so route() leaves the upload body unparsed for the handler
  // to read from the request.
  addRoute("POST", kUploadPrefix + "/support/send", U, &DevApi::uploadSupportSend);
  addRoute("POST", kUploadPrefix + "/support/admin/reply/(\\d+)", A, &DevApi::uploadAdminReply);
  // The name must be 32 lowercase hex digits plus png or jpg, so what the handler receives cannot
  // contain a slash or a second dot.
  addRoute("GET", kUploadPrefix + "/images/([0-9a-f]{32}\\.(?:png|jpg))", P,
           &DevApi::uploadedImage);
}

void DevApi::addRoute(const char *method, const QString &pattern, Access access, Handler handler,
                      bool jsonBody) {
  // The anchors make the pattern cover the whole path. Without them "/support/send" would also
  // match the upload route that ends in the same text.
  m_routes.push_back(Route{QByteArray(method),
                           QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$")),
                           access, handler, jsonBody});
}

// Entries are tried in registration order, and the first one that fits both path and method
// handles the request.
HttpAnswer DevApi::route(const HttpRequestData &request) {
  // Separates 405 from 404: DELETE /auth/me matches the path of two entries but neither method, so
  // it gets 405.
  bool pathKnown = false;
  for (const auto &r : m_routes) {
    const auto match = r.pattern.match(request.path);
    if (!match.hasMatch())
      continue;
    pathKnown = true;
    // The search goes on because the same path can be registered again under another method.
    if (r.method != request.method)
      continue;
    // The first captured text is the whole match, so it is cut off. userId stays -1 until
    // authenticate succeeds.
    Context ctx{request, match.capturedTexts().mid(1), -1, false, {}};
    // A public route still tries a token when one is sent, so its handler can know the user. A bad
    // token is ignored there: /plans/list answers even with an expired one.
    if (r.access != Access::Public || !request.header("authorization").isEmpty()) {
      if (auto failure = authenticate(ctx); failure && r.access != Access::Public)
        return *failure;
    }
    if (r.access == Access::Admin && !ctx.superuser)
      return HttpAnswer::detail(403, QStringLiteral("Недостаточно прав"));
    // Parsing follows the access checks, so an unauthenticated request gets 401 even if its body
    // is broken.
    if (r.jsonBody) {
      QJsonParseError error{};
      const auto doc = QJsonDocument::fromJson(request.body, &error);
      // An empty body fails to parse, and "[]" parses but is not an object; both give 422.
      if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        FieldErrors e;
        e.add(QStringLiteral("body"), QStringLiteral("Ожидается JSON-объект"));
        return e.answer();
      }
      ctx.body = doc.object();
    }
    return (this->*r.handler)(ctx);
  }
  if (pathKnown)
    return HttpAnswer::detail(405, QStringLiteral("Method Not Allowed"));
  return HttpAnswer::detail(404, QStringLiteral("Not Found"));
}

// Returns nothing on success and the refusal otherwise. The context is filled only at the very
// end, so after a failure it still holds userId -1 and no admin rights.
std::optional<HttpAnswer> DevApi::authenticate(Context &ctx) {
  const QByteArray header = ctx.request.header("authorization");
  // The prefix is 7 characters long and compared case-sensitively; a header with nothing after it
  // is refused here.
  if (!header.startsWith("Bearer ") || header.size() <= 7)
    return HttpAnswer::detail(401, QStringLiteral("Not authenticated"));
  const QString token = QString::fromLatin1(header.mid(7).trimmed());
  // Tokens are stored as digests, so the received one is hashed before the lookup. The inner join
  // means that a token whose user row is gone is not found.
  auto q = m_db.exec(QStringLiteral("SELECT t.user_id, t.expires_at, u.is_superuser, u.is_active "
                                    "FROM access_tokens t JOIN users u ON u.id = t.user_id "
                                    "WHERE t.token_hash = ?"),
                     {tokenDigest(token)});
  if (!q.next())
    return HttpAnswer::detail(401, QStringLiteral("Could not validate credentials"));
  // A token is already expired at the exact millisecond of its expiry.
  if (q.value(1).toLongLong() <= nowMs())
    return HttpAnswer::detail(401, QStringLiteral("Token expired"));
  // Disabling an account takes effect on the next request, even if its tokens have not expired.
  if (!q.value(3).toBool())
    return HttpAnswer::detail(403, QStringLiteral("Учётная запись отключена"));
  ctx.userId = q.value(0).toInt();
  ctx.superuser = q.value(2).toBool();
  return std::nullopt;
}

// An unknown user gives an empty object. The LEFT JOIN keeps users whose plan code is empty or has
// no row in plans.
QJsonObject DevApi::userJson(int userId) const {
  auto q = m_db.exec(QStringLiteral("SELECT u.id, u.username, u.name, u.email, u.is_active, "
                                    "u.is_superuser, u.plan_code, u.expires_at, u.max_devices, "
                                    "u.free_days, p.name FROM users u "
                                    "LEFT JOIN plans p ON p.code = u.plan_code WHERE u.id = ?"),
                     {userId});
  if (!q.next())
    return {};
  QJsonObject o{{"id", q.value(0).toInt()},          {"username", q.value(1).toString()},
                {"name", q.value(2).toString()},     {"email", q.value(3).toString()},
                {"is_active", q.value(4).toBool()},  {"is_superuser", q.value(5).toBool()},
                {"max_devices", q.value(8).toInt()}, {"email_verified", false}};
  const QString plan = q.value(6).toString();
  // Without a plan, subscription_plan is null and tarif_name is left out altogether.
  if (!plan.isEmpty()) {
    o.insert("subscription_plan", plan);
    o.insert("tarif_name", planDisplayName(plan, q.value(10).toString()));
  } else {
    o.insert("subscription_plan", QJsonValue::Null);
  }
  if (!q.value(7).isNull())
    o.insert("subscription_expires_at", isoTime(q.value(7).toLongLong()));
  else
    o.insert("subscription_expires_at", QJsonValue::Null);
  // Free days count only while they are still inside the remaining time.
  const qint64 expires = q.value(7).isNull() ? 0 : q.value(7).toLongLong();
  // Rounds up to whole days: 25 hours left is 90,000,000 ms, and adding 86,399,999 before dividing
  // by 86,400,000 gives 2. An expired or missing date gives 0.
  const int daysLeft = expires > nowMs() ? int((expires - nowMs() + kDayMs - 1) / kDayMs) : 0;
  // With 7 free days on record and 2 days left, 2 is reported.
  o.insert("free_days_remaining", qMin(q.value(9).toInt(), daysLeft));
  return o;
}

// Reads the current row by column name, so the query must already stand on a row and select all of
// these columns.
QJsonObject DevApi::planJson(const QSqlQuery &q) const {
  QJsonObject o{{"id", q.value("id").toInt()},
                {"code", q.value("code").toString()},
                {"name", q.value("name").toString()},
                {"max_devices", q.value("max_devices").toInt()},
                {"period_days", q.value("period_days").toInt()},
                {"is_trial", q.value("is_trial").toBool()},
                {"description", q.value("description").toString()}};
  // A price of 299.0 survives the round trip through an integer and is sent as 299; 299.5 does not
  // and stays fractional.
  const double price = q.value("price").toDouble();
  // Whole prices travel as integers, as the real service sends them.
  if (price == double(qint64(price)))
    o.insert("price", qint64(price));
  else
    o.insert("price", price);
  return o;
}

QJsonArray DevApi::plansJson() const {
  QJsonArray list;
  auto q = m_db.exec(QStringLiteral("SELECT * FROM plans ORDER BY sort, id"));
  while (q.next())
    list.append(planJson(q));
  return list;
}

// Builds the connection link from the server row and the given UUID. It does not check that the
// UUID is stored, which is what lets cascadeAnswer pass computed ones. An unknown server gives an
// empty string.
QString DevApi::vlessLink(int serverId, const QString &uuid) const {
  auto q =
      m_db.exec(QStringLiteral(
                    "SELECT host, port, public_key, short_id, sni, name FROM servers WHERE id = ?"),
                {serverId});
  if (!q.next())
    return {};
  // A stored port of 0 or less means the port this server is listening on.
  const int port = q.value(1).toInt() > 0 ? q.value(1).toInt() : m_port();
  QString host = q.value(0).toString();
  // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" becomes
  // "[::1]".
  if (host.contains(QLatin1Char(':')))
    host = QStringLiteral("[%1]").arg(host);
  // The multi-argument arg() fills all markers in one pass, so percent signs in the inserted text,
  // such as the %20 of an encoded server name, are not taken for markers. It accepts only strings,
  // hence the conversion of the port.
  return QStringLiteral("vless://%1@%2:%3?encryption=none&flow=xtls-rprx-vision&security=reality"
                        "&sni=%4&fp=chrome&pbk=%5&sid=%6&type=tcp#%7")
      .arg(uuid, host, QString::number(port), q.value(4).toString(), q.value(2).toString(),
           q.value(3).toString(),
           QString::fromLatin1(QUrl::toPercentEncoding(q.value(5).toString())));
}

// The inner join gives an empty object when either the key or its server is missing.
QJsonObject DevApi::keyJson(int keyId) const {
  auto q = m_db.exec(QStringLiteral("SELECT k.id, k.server_id, s.name, k.uuid, k.is_active, "
                                    "s.online, k.created_at, s.region_code, s.hosting_id "
                                    "FROM vpn_keys k JOIN servers s ON s.id = k.server_id "
                                    "WHERE k.id = ?"),
                     {keyId});
  if (!q.next())
    return {};
  return QJsonObject{{"id", q.value(0).toInt()},
                     {"server_id", q.value(1).toInt()},
                     {"server_name", q.value(2).toString()},
                     {"connection_key", vlessLink(q.value(1).toInt(), q.value(3).toString())},
                     {"is_active", q.value(4).toBool()},
                     {"server_online", q.value(5).toInt()},
                     {"created_at", isoTime(q.value(6).toLongLong())},
                     {"region_code", q.value(7).toString()},
                     {"hosting_id", q.value(8).toInt()}};
}

// LEFT JOINs keep a device that has no key; its location and region code are then empty strings.
// Only one row is read, which relies on issueDeviceKey keeping a single key per device.
QJsonObject DevApi::deviceJson(int deviceRowId) const {
  auto q =
      m_db.exec(QStringLiteral("SELECT d.device_id, d.device_name, d.custom_name, d.device_type, "
                               "d.platform, d.created_at, k.id, r.name, r.code FROM devices d "
                               "LEFT JOIN vpn_keys k ON k.device_row_id = d.id "
                               "LEFT JOIN servers s ON s.id = k.server_id "
                               "LEFT JOIN regions r ON r.code = s.region_code WHERE d.id = ?"),
                {deviceRowId});
  if (!q.next())
    return {};
  QJsonObject o{{"id", deviceRowId},
                {"device_id", q.value(0).toString()},
                {"device_name", q.value(1).toString()},
                {"custom_name", q.value(2).isNull() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(q.value(2).toString())},
                {"device_type", q.value(3).toString()},
                {"platform", q.value(4).toString()},
                {"created_at", isoTime(q.value(5).toLongLong())},
                {"server_location", q.value(7).toString()},
                {"region_code", q.value(8).toString()}};
  // The key members are absent, not null, when the device has no key.
  if (!q.value(6).isNull()) {
    const auto key = keyJson(q.value(6).toInt());
    // Renamed to key_id, because "id" in this object is already the device's row id.
    o.insert("key_id", key.value("id"));
    for (const char *member : {"server_id", "server_name", "connection_key", "is_active"})
      o.insert(QString::fromLatin1(member), key.value(QString::fromLatin1(member)));
  }
  return o;
}

QJsonArray DevApi::devicesJson(int userId) const {
  QJsonArray list;
  auto q =
      m_db.exec(QStringLiteral("SELECT id FROM devices WHERE user_id = ? ORDER BY id"), {userId});
  while (q.next())
    list.append(deviceJson(q.value(0).toInt()));
  return list;
}

// Looks only at the expiry, so trial, paid and emergency access all count alike. No date, or one
// equal to the present moment, means inactive.
bool DevApi::subscriptionActive(int userId) const {
  const auto expires =
      m_db.scalar(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {userId});
  return !expires.isNull() && expires.toLongLong() > nowMs();
}

// Returns -1 when this user has no such device, even if another user does; callers test for <= 0.
int DevApi::deviceRowId(int userId, const QString &deviceId) const {
  const auto id =
      m_db.scalar(QStringLiteral("SELECT id FROM devices WHERE user_id = ? AND device_id = ?"),
                  {userId, deviceId});
  return id.isValid() ? id.toInt() : -1;
}

// Load is the number of vpn_keys rows; temporary keys do not count. Ties go to the lower id: with
// 3 and 2 keys on servers 1 and 2 the next key goes to 2, and the one after that to 1. Returns -1
// for an unknown region or one with nothing online.
int DevApi::pickServer(const QString &regionCode) const {
  // The least loaded online server of the region.
  const auto id = m_db.scalar(
      QStringLiteral("SELECT s.id FROM servers s WHERE s.region_code = ? AND s.online = 1 "
                     "ORDER BY (SELECT COUNT(*) FROM vpn_keys k WHERE k.server_id = s.id), s.id "
                     "LIMIT 1"),
      {regionCode});
  return id.isValid() ? id.toInt() : -1;
}

// Returns the new key's row id, ready for keyJson. Callers pick the server first, because the old
// key is deleted without checking that serverId exists.
int DevApi::issueDeviceKey(int deviceRowId, int serverId) {
  // One key per device: a new one replaces the old (a fresh UUID, so the old link stops working).
  m_db.exec(QStringLiteral("DELETE FROM vpn_keys WHERE device_row_id = ?"), {deviceRowId});
  return int(m_db.insert(
      QStringLiteral("INSERT INTO vpn_keys(device_row_id, server_id, uuid, "
                     "is_active, created_at) VALUES (?, ?, ?, 1, ?)"),
      {deviceRowId, serverId, QUuid::createUuid().toString(QUuid::WithoutBraces), nowMs()}));
}

// Only the digest is stored, so the plain token exists just in the answer and cannot be read back
// later.
QString DevApi::issueAccessToken(int userId) {
  QString token = randomToken();
  // The lifetime is widened before it is multiplied: 30 days is 2,592,000 seconds, and a thousand
  // times that overflows a 32-bit int.
  m_db.exec(
      QStringLiteral("INSERT INTO access_tokens(token_hash, user_id, expires_at) VALUES (?, ?, ?)"),
      {tokenDigest(token), userId, nowMs() + qint64(m_options.accessTokenLifetimeSec) * 1000});
  return token;
}

// Refresh tokens have their own table, so one sent as a Bearer token is not accepted by
// authenticate.
QString DevApi::newRefreshToken(int userId) {
  QString token = randomToken();
  m_db.exec(
      QStringLiteral("INSERT INTO refresh_tokens(token_hash, user_id, expires_at) "
                     "VALUES (?, ?, ?)"),
      {tokenDigest(token), userId, nowMs() + qint64(m_options.refreshTokenLifetimeSec) * 1000});
  return token;
}

// Each call stores a new pair of tokens and leaves earlier ones alone.
QJsonObject DevApi::authAnswer(int userId) {
  return QJsonObject{{"access_token", issueAccessToken(userId)},
                     {"refresh_token", newRefreshToken(userId)},
                     {"token_type", "bearer"},
                     {"expires_in", m_options.accessTokenLifetimeSec},
                     {"user", userJson(userId)}};
}

// Adds days to whatever time is left: 5 days left plus 30 gives 35, while a subscription that
// ended 5 days ago gets 30 from now.
void DevApi::applyPlan(int userId, const QString &planCode, int days) {
  const auto maxDevices =
      m_db.scalar(QStringLiteral("SELECT max_devices FROM plans WHERE code = ?"), {planCode});
  auto q = m_db.exec(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {userId});
  qint64 base = nowMs();
  if (q.next() && !q.value(0).isNull())
    base = qMax(base, q.value(0).toLongLong());
  // When the plan has no row, maxDevices is null and COALESCE keeps the user's current limit.
  m_db.exec(QStringLiteral("UPDATE users SET plan_code = ?, expires_at = ?, "
                           "max_devices = COALESCE(?, max_devices) WHERE id = ?"),
            {planCode, base + qint64(days) * kDayMs, maxDevices, userId});
}

// Returns the new user's id, or -1 if hashing or the insert fails. Trial and referral rows are
// written only once the user exists, so they never point to a missing account.
int DevApi::createUser(const QString &username, const QString &email, const QString &name,
                       const QString &password, const QString &deviceId, int referrerId,
                       bool superuser) {
  const QString hash = hashPassword(password, m_options.fastPasswordHashing);
  if (hash.isEmpty())
    return -1;
  QString code;
  // Draws codes until one is unused, so that a referral code leads to one user.
  do {
    code = randomToken(4).toUpper();
  } while (
      m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE referral_code = ?"), {code}).isValid());
  const qint64 now = nowMs();
  // The device limit starts at 3 and is replaced when applyPlan finds a limit for the trial plan.
  // A null name is stored as an empty string, and a referrerId of 0 or less as NULL.
  const int id = int(m_db.insert(
      QStringLiteral("INSERT INTO users(username, email, name, password_hash, is_superuser, "
                     "max_devices, referral_code, referred_by, created_at) "
                     "VALUES (?, ?, COALESCE(?, ''), ?, ?, 3, ?, ?, ?)"),
      {username, email, name, hash, superuser ? 1 : 0, code,
       referrerId > 0 ? QVariant(referrerId) : QVariant(QMetaType::fromType<int>()), now}));
  if (id <= 0)
    return -1;
  // One trial per computer: a device that already had one gets no second.
  const bool trialUsed =
      !deviceId.isEmpty() &&
      m_db.scalar(QStringLiteral("SELECT 1 FROM trial_devices WHERE device_id = ?"), {deviceId})
          .isValid();
  if (!trialUsed) {
    // If the trial plan has no row this is 0 days, so the account starts out already expired.
    const int trialDays =
        m_db.scalar(QStringLiteral("SELECT period_days FROM plans WHERE code = 'trial'")).toInt();
    applyPlan(id, QStringLiteral("trial"), trialDays);
    // A registration without a device id gets its trial too, but there is nothing to remember it
    // by.
    if (!deviceId.isEmpty())
      m_db.exec(QStringLiteral("INSERT OR IGNORE INTO trial_devices(device_id) VALUES (?)"),
                {deviceId});
  }
  // Stays pending until bindDevice succeeds for the new user.
  if (referrerId > 0) {
    m_db.exec(QStringLiteral("INSERT INTO referrals(referrer_id, referee_id, status, created_at) "
                             "VALUES (?, ?, 'pending', ?)"),
              {referrerId, id, now});
  }
  return id;
}

} // namespace lirano::dev
