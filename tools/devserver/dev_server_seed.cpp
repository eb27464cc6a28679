// Seed helpers: let tests set up accounts and server-side state without going through HTTP.

#include "dev_api.h"
#include "dev_database.h"
#include "dev_server.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lirano::dev {

int DevServer::createUser(const QString &username, const QString &password, const QString &email,
                          bool superuser) {
  const QString mail = email.isEmpty() ? username + QStringLiteral("@example.invalid") : email;
  return m_api->createUser(username, mail, username, password, {}, -1, superuser);
}

// scalar() returns an invalid QVariant when no row matches, which is how an unknown name is told
// apart from a stored id.
int DevServer::userId(const QString &username) const {
  const auto id =
      m_db->scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"), {username});
  return id.isValid() ? id.toInt() : -1;
}

// Writes the plan, expiry and free days in one UPDATE, so an empty plan code or an invalid expiry
// clears the old value to NULL instead of leaving it. An unknown user id matches no row and
// changes nothing.
void DevServer::setSubscription(int userId, const QString &planCode, const QDateTime &expiresAt,
                                int freeDaysRemaining) {
  // Invalid when the plan code is unknown or empty. It is then bound as NULL, and COALESCE below
  // keeps the device limit the user already has.
  const auto maxDevices =
      m_db->scalar(QStringLiteral("SELECT max_devices FROM plans WHERE code = ?"), {planCode});
  m_db->exec(QStringLiteral("UPDATE users SET plan_code = ?, expires_at = ?, free_days = ?, "
                            "max_devices = COALESCE(?, max_devices) WHERE id = ?"),
             {planCode.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(planCode),
              expiresAt.isValid() ? QVariant(expiresAt.toMSecsSinceEpoch())
                                  : QVariant(QMetaType::fromType<qint64>()),
              freeDaysRemaining, maxDevices, userId});
}

// Expiry is stored as milliseconds since the epoch and returned in UTC. The null check covers both
// an unknown user and a user without an expiry; either gives an invalid QDateTime.
QDateTime DevServer::subscriptionExpiry(int userId) const {
  const auto v =
      m_db->scalar(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {userId});
  return v.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC);
}

int DevServer::addNotification(int userId, const QString &title, const QString &body) {
  return int(m_db->insert(QStringLiteral("INSERT INTO notifications(user_id, title, body, "
                                         "created_at) VALUES (?, ?, ?, ?)"),
                          {userId, title, body, nowMs()}));
}

int DevServer::addSupportMessage(int userId, const QString &sender, const QString &text,
                                 const QString &imageUrl) {
  return m_api->addSupportMessage(userId, sender, text, imageUrl);
}

QString DevServer::issueAccessToken(int userId) {
  return m_api->issueAccessToken(userId);
}

void DevServer::expireAccessTokens(int userId) {
  // One millisecond back, so the tokens count as expired even when they are checked within the
  // same millisecond, whether the check is strict or not.
  const qint64 past = nowMs() - 1;
  // Any negative id selects all users, not just -1.
  if (userId < 0)
    m_db->exec(QStringLiteral("UPDATE access_tokens SET expires_at = ?"), {past});
  else
    m_db->exec(QStringLiteral("UPDATE access_tokens SET expires_at = ? WHERE user_id = ?"),
               {past, userId});
}

void DevServer::recordPayment(int userId, const QString &planCode) {
  m_api->recordPayment(userId, planCode);
}

// The kind follows from the number of uses: 20 percent with 3 uses is stored as "limited", and the
// same discount with 0 uses as "permanent".
void DevServer::addPromoCode(const QString &code, int discountPercent, int uses) {
  m_db->exec(QStringLiteral("INSERT OR REPLACE INTO promo_codes(code, kind, discount_percent, "
                            "uses) VALUES (?, ?, ?, ?)"),
             {code, uses > 0 ? QStringLiteral("limited") : QStringLiteral("permanent"),
              discountPercent, uses});
}

// The answer is kept as compact JSON text under one settings key, so a second call replaces the
// first.
void DevServer::setAppVersion(const QJsonObject &answer) {
  m_db->setSetting(QStringLiteral("app_version"),
                   QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

void DevServer::setDomainList(const QString &kind, int version, const QStringList &domains,
                              const QStringList &regex) {
  // Both lists are written even when empty, so a reader finds an empty array and not a missing
  // field.
  const QJsonObject o{{"version", version},
                      {"domains", QJsonArray::fromStringList(domains)},
                      {"regex", QJsonArray::fromStringList(regex)}};
  // The kind becomes part of the key, so "adblock" is stored under "domains_adblock" and the lists
  // do not overwrite each other.
  m_db->setSetting(QStringLiteral("domains_") + kind,
                   QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// An empty host is stored as NULL, not as an empty string. Only an existing region is changed; an
// unknown code adds no row.
void DevServer::setRegionPingHost(const QString &code, const QString &pingHost) {
  m_db->exec(
      QStringLiteral("UPDATE regions SET ping_host = ? WHERE code = ?"),
      {pingHost.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(pingHost), code});
}

void DevServer::setServerOnline(int serverId, bool online) {
  m_db->exec(QStringLiteral("UPDATE servers SET online = ? WHERE id = ?"),
             {online ? 1 : 0, serverId});
}

void DevServer::setServerAddress(int serverId, const QString &host, quint16 port) {
  m_db->exec(QStringLiteral("UPDATE servers SET host = ?, port = ? WHERE id = ?"),
             {host, int(port), serverId});
}

// There is no filter on the user, so every row with this device id is marked. The rows must
// already exist: a device bound later is not affected by an earlier call.
void DevServer::provisionCascade(const QString &deviceId) {
  m_db->exec(QStringLiteral("UPDATE devices SET cascade_created = 1 WHERE device_id = ?"),
             {deviceId});
}

// COUNT(*) yields a row even for an empty table, so no images gives 0.
int DevServer::storedImageCount() const {
  return m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM images")).toInt();
}

} // namespace lirano::dev
