/*
 * Opens the development backend's SQLite database, creates its tables and fills a fresh one with
 * plans, regions, servers, promo codes, settings and an administrator. The constructor runs these
 * steps in that order, and m_ok records whether the schema step succeeded. Later reads and writes
 * go through exec(), with scalar() and insert() on top of it to fetch one value or the new row id.
 * The connection is looked up by name in Qt's registry on each use, and Qt allows that only in the
 * thread that created it. SQL errors are logged rather than thrown, so callers see an inactive
 * query, an invalid value or -1.
 */
#include "dev_database.h"

#include "password_hash.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>

namespace lirano::dev {

namespace {

// Gives each instance its own connection name, since Qt's registry is shared by the whole process.
// fetchAndAdd returns the old value, so the first name ends in 0 and the next in 1.
QAtomicInt g_connections;

// Run in this order on each start. IF NOT EXISTS leaves a present table as it is, so a column
// added here does not reach an existing database file. NOCASE columns ignore ASCII case:
// "spring15" finds SPRING15, and two usernames differing only in case collide. No foreign keys are
// declared, so deleting a user or device leaves its dependent rows unless they are deleted too.
// AUTOINCREMENT does not hand out a deleted id again, so such leftovers cannot become attached to
// a new row.
const char *const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS users (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         username TEXT NOT NULL UNIQUE COLLATE NOCASE,
         email TEXT NOT NULL UNIQUE COLLATE NOCASE,
         name TEXT NOT NULL DEFAULT '',
         password_hash TEXT NOT NULL,
         is_superuser INTEGER NOT NULL DEFAULT 0,
         is_active INTEGER NOT NULL DEFAULT 1,
         plan_code TEXT,
         expires_at INTEGER,
         max_devices INTEGER NOT NULL DEFAULT 3,
         free_days INTEGER NOT NULL DEFAULT 0,
         referral_code TEXT NOT NULL UNIQUE,
         referred_by INTEGER,
         fcm_token TEXT,
         purchases INTEGER NOT NULL DEFAULT 0,
         emergency_used_at INTEGER,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS plans (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         code TEXT NOT NULL UNIQUE,
         name TEXT NOT NULL,
         max_devices INTEGER NOT NULL,
         price REAL NOT NULL,
         period_days INTEGER NOT NULL,
         is_trial INTEGER NOT NULL DEFAULT 0,
         description TEXT,
         sort INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS regions (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         code TEXT NOT NULL UNIQUE,
         name TEXT NOT NULL,
         flag_emoji TEXT NOT NULL DEFAULT '',
         ping_host TEXT,
         sort INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS servers (
         id INTEGER PRIMARY KEY,
         region_code TEXT NOT NULL,
         name TEXT NOT NULL,
         host TEXT NOT NULL,
         port INTEGER NOT NULL,
         hosting_id INTEGER NOT NULL,
         online INTEGER NOT NULL DEFAULT 1,
         public_key TEXT NOT NULL,
         short_id TEXT NOT NULL,
         sni TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS devices (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         user_id INTEGER NOT NULL,
         device_id TEXT NOT NULL,
         device_name TEXT NOT NULL DEFAULT '',
         custom_name TEXT,
         device_type TEXT NOT NULL DEFAULT 'computer',
         platform TEXT,
         cascade_created INTEGER NOT NULL DEFAULT 0,
         created_at INTEGER NOT NULL,
         UNIQUE(user_id, device_id)))",
    R"(CREATE TABLE IF NOT EXISTS vpn_keys (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         device_row_id INTEGER NOT NULL UNIQUE,
         server_id INTEGER NOT NULL,
         uuid TEXT NOT NULL,
         is_active INTEGER NOT NULL DEFAULT 1,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS temp_keys (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         user_id INTEGER NOT NULL,
         server_id INTEGER NOT NULL,
         uuid TEXT NOT NULL,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS access_tokens (
         token_hash TEXT PRIMARY KEY,
         user_id INTEGER NOT NULL,
         expires_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS refresh_tokens (
         token_hash TEXT PRIMARY KEY,
         user_id INTEGER NOT NULL,
         expires_at INTEGER NOT NULL,
         revoked INTEGER NOT NULL DEFAULT 0))",
    R"(CREATE TABLE IF NOT EXISTS trial_devices (device_id TEXT PRIMARY KEY))",
    R"(CREATE TABLE IF NOT EXISTS referrals (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         referrer_id INTEGER NOT NULL,
         referee_id INTEGER NOT NULL UNIQUE,
         status TEXT NOT NULL DEFAULT 'pending',
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS promo_codes (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         code TEXT NOT NULL UNIQUE COLLATE NOCASE,
         kind TEXT NOT NULL,
         discount_percent INTEGER NOT NULL DEFAULT 0,
         uses INTEGER NOT NULL DEFAULT 0,
         days INTEGER NOT NULL DEFAULT 0,
         expires_at INTEGER,
         max_activations INTEGER))",
    R"(CREATE TABLE IF NOT EXISTS promo_usages (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         user_id INTEGER NOT NULL,
         promo_id INTEGER NOT NULL,
         uses_remaining INTEGER NOT NULL DEFAULT 0,
         activated_at INTEGER NOT NULL,
         UNIQUE(user_id, promo_id)))",
    R"(CREATE TABLE IF NOT EXISTS notifications (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         user_id INTEGER NOT NULL,
         title TEXT NOT NULL,
         body TEXT NOT NULL,
         is_read INTEGER NOT NULL DEFAULT 0,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS support_messages (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         user_id INTEGER NOT NULL,
         sender TEXT NOT NULL,
         text TEXT,
         image_url TEXT,
         is_read INTEGER NOT NULL DEFAULT 0,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS images (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         name TEXT NOT NULL UNIQUE,
         content_type TEXT NOT NULL,
         data BLOB NOT NULL,
         user_id INTEGER NOT NULL,
         created_at INTEGER NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL))",
};

// Settings are stored as text, so JSON values are flattened to one line without padding.
QString compact(const QJsonObject &o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonArray strings(std::initializer_list<const char *> items) {
  QJsonArray a;
  for (const char *s : items)
    a.append(QString::fromUtf8(s));
  return a;
}

} // namespace

DevDatabase::DevDatabase(const DevServerOptions &options)
    : m_connection(QStringLiteral("lirano-devserver-%1").arg(g_connections.fetchAndAddRelaxed(1))) {
  auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
  // An in-memory database belongs to its connection and vanishes when that closes, so an instance
  // without a path starts empty and is seeded each time.
  db.setDatabaseName(options.dbPath.isEmpty() ? QStringLiteral(":memory:") : options.dbPath);
  if (!db.open()) {
    qWarning().noquote() << "devserver: cannot open database:" << db.lastError().text();
    return;
  }
  // Seeding needs the tables, so it waits for this result. The plans table alone decides whether
  // the database counts as fresh.
  m_ok = createSchema();
  // A database file keeps its data between runs; seed only a fresh one.
  if (m_ok && scalar(QStringLiteral("SELECT COUNT(*) FROM plans")).toInt() == 0)
    seed(options);
}

DevDatabase::~DevDatabase() {
  {
    // This handle sits in an inner block because removeDatabase() expects no QSqlDatabase or
    // QSqlQuery on the connection to remain; Qt otherwise warns that it is still in use. Queries
    // returned by exec() must therefore be gone before this object is destroyed. The false stops
    // the lookup from opening a closed connection.
    auto db = QSqlDatabase::database(m_connection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase DevDatabase::db() const {
  return QSqlDatabase::database(m_connection, false);
}

// Runs one statement with its values bound to the ? marks from left to right, so their number and
// order must match. Bound values are not parsed as SQL, and a quote in a name needs no escaping.
// The method is const although it can write, because the change happens in SQLite and not in this
// object's members.
QSqlQuery DevDatabase::exec(const QString &sql, std::initializer_list<QVariant> params) const {
  QSqlQuery q(db());
  if (!q.prepare(sql)) {
    qWarning().noquote() << "devserver: bad SQL:" << q.lastError().text() << sql;
    // The query was not executed, so isActive() and next() both return false and callers can treat
    // it like an empty result.
    return q;
  }
  for (const auto &p : params)
    q.addBindValue(p);
  if (!q.exec())
    qWarning().noquote() << "devserver: SQL failed:" << q.lastError().text() << sql;
  return q;
}

// Reads the first column of the first row. No row and failed SQL both give an invalid QVariant,
// which toInt() turns into 0 and toString() into an empty string; a caller that must tell these
// apart needs exec().
QVariant DevDatabase::scalar(const QString &sql, std::initializer_list<QVariant> params) const {
  auto q = exec(sql, params);
  return q.next() ? q.value(0) : QVariant();
}

qint64 DevDatabase::insert(const QString &sql, std::initializer_list<QVariant> params) const {
  auto q = exec(sql, params);
  // A broken constraint, such as a duplicate in a UNIQUE column, ends here with -1.
  if (!q.isActive())
    return -1;
  // SQLite keeps the last row id per connection, so it is read before another insert can replace
  // it. A statement that adds no row, such as INSERT OR IGNORE on a duplicate, leaves the earlier
  // id in place, so -1 does not mark that case.
  const auto id = q.lastInsertId();
  return id.isValid() ? id.toLongLong() : -1;
}

// A missing key and a stored empty value both come back as an empty string.
QString DevDatabase::setting(const QString &key) const {
  return scalar(QStringLiteral("SELECT value FROM app_settings WHERE key = ?"), {key}).toString();
}

// The key is the primary key, so REPLACE removes the old row and writes the new one; there is no
// merging with the earlier value.
void DevDatabase::setSetting(const QString &key, const QString &value) const {
  exec(QStringLiteral("INSERT OR REPLACE INTO app_settings(key, value) VALUES (?, ?)"),
       {key, value});
}

// Stops at the first failing statement. Tables made before it stay, and a later run passes over
// them.
bool DevDatabase::createSchema() {
  for (const char *statement : kSchema) {
    QSqlQuery q(db());
    if (!q.exec(QString::fromUtf8(statement))) {
      qWarning().noquote() << "devserver: schema:" << q.lastError().text();
      return false;
    }
  }
  return true;
}

void DevDatabase::seed(const DevServerOptions &options) {
  // Read once, so that all times derived below share the same base.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();

  struct Plan {
    const char *code, *name;
    int maxDevices;
    double price;
    int periodDays;
    bool trial;
    const char *description;
  };
  // users.plan_code refers to these codes: the administrator's row below names plan_6 and repeats
  // its limit of 6 devices, so change them together.
  const Plan plans[] = {
      {"trial", "Пробный период", 3, 0, 2, true, "Два дня бесплатно после регистрации"},
      {"plan_3", "Базовый", 3, 149, 30, false, "До 3 устройств"},
      {"plan_4", "Стандарт", 4, 199, 30, false, "До 4 устройств"},
      {"plan_6", "Максимум", 6, 299, 30, false, "До 6 устройств"},
  };
  // Stores the array order in the table: trial gets 0 and plan_6 gets 3.
  int sort = 0;
  for (const auto &p : plans) {
    exec(QStringLiteral("INSERT INTO plans(code, name, max_devices, price, period_days, is_trial, "
                        "description, sort) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         {QString::fromUtf8(p.code), QString::fromUtf8(p.name), p.maxDevices, p.price, p.periodDays,
          p.trial ? 1 : 0, QString::fromUtf8(p.description), sort++});
  }

  // "{self}" is replaced by this server's own loopback address when the list is served, so
  // latency probes in tests reach a live port without leaving the machine. ".invalid" never
  // resolves (a failed probe); a region without ping_host stays unmeasured.
  struct Region {
    const char *code, *name, *flag;
    // A QVariant rather than a C string, so that a region can store SQL NULL, which differs from
    // an empty host.
    QVariant pingHost;
  };
  const Region regions[] = {
      {"nl", "Нидерланды", "🇳🇱", QStringLiteral("{self}")},
      {"de", "Германия", "🇩🇪", QStringLiteral("{self}")},
      {"fi", "Финляндия", "🇫🇮", QStringLiteral("fi-ping.lirano.invalid:8443")},
      {"tr", "Турция", "🇹🇷", QVariant(QMetaType::fromType<QString>())},
  };
  // Starts again from 0, as regions are ordered separately from plans.
  sort = 0;
  for (const auto &r : regions) {
    exec(QStringLiteral(
             "INSERT INTO regions(code, name, flag_emoji, ping_host, sort) VALUES (?, ?, ?, ?, ?)"),
         {QString::fromUtf8(r.code), QString::fromUtf8(r.name), QString::fromUtf8(r.flag),
          r.pingHost, sort++});
  }

  // Servers answer on loopback (port 0 = this server's own port), so a probe of a key's host
  // never leaves the machine. Two hostings per region for the fallback's hosting rule.
  struct Server {
    int id;
    const char *region, *name;
    int hosting;
  };
  // Ids are set by hand: the tens digit goes with the region and the last digit counts within it,
  // so 22 is the second "de" server. Both "nl" and "de" have a server on each hosting, while "fi"
  // has only hosting 1 and "tr" only hosting 2.
  const Server servers[] = {
      {11, "nl", "NL-Amsterdam-1", 1}, {12, "nl", "NL-Amsterdam-2", 2},
      {21, "de", "DE-Frankfurt-1", 1}, {22, "de", "DE-Frankfurt-2", 2},
      {31, "fi", "FI-Helsinki-1", 1},  {41, "tr", "TR-Istanbul-1", 2},
  };
  for (const auto &s : servers) {
    // online is the literal 1 in the middle of the list, so the nine values skip that column.
    // short_id is the id in hexadecimal, padded with zeros to eight digits: 11 becomes 0000000b
    // and 22 becomes 00000016.
    exec(QStringLiteral("INSERT INTO servers(id, region_code, name, host, port, hosting_id, "
                        "online, public_key, short_id, sni) VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, ?)"),
         {s.id, QString::fromUtf8(s.region), QString::fromUtf8(s.name), QStringLiteral("127.0.0.1"),
          0, s.hosting, QStringLiteral("Zl0cV7x2m8QhQ3kTqv2lYdWcN9q4vR1sEo6aPbJfUkA"),
          QStringLiteral("%1").arg(s.id, 8, 16, QLatin1Char('0')),
          QStringLiteral("www.microsoft.com")});
  }

  // The kind goes with which numbers are filled in: permanent rows set percent, limited rows set
  // percent and uses, and days rows set days. The others stay 0.
  struct Promo {
    const char *code, *kind;
    int percent, uses, days;
    std::optional<qint64> expiresAt;
  };
  // OLD5 expired 24 hours before the moment of seeding, so an expired code is available from the
  // start.
  const Promo promos[] = {
      {"LIRANO10", "permanent", 10, 0, 0, std::nullopt},
      {"WELCOME20", "limited", 20, 1, 0, std::nullopt},
      {"SPRING15", "limited", 15, 3, 0, std::nullopt},
      {"FREEWEEK", "days", 0, 0, 7, std::nullopt},
      {"OLD5", "permanent", 5, 0, 0, now - 24LL * 3600 * 1000},
  };
  for (const auto &p : promos) {
    // A missing expiry is bound as a typed null and stored as NULL. max_activations is not listed,
    // so it is NULL for these codes.
    exec(QStringLiteral("INSERT INTO promo_codes(code, kind, discount_percent, uses, days, "
                        "expires_at) VALUES (?, ?, ?, ?, ?, ?)"),
         {QString::fromUtf8(p.code), QString::fromUtf8(p.kind), p.percent, p.uses, p.days,
          p.expiresAt ? QVariant(*p.expiresAt) : QVariant(QMetaType::fromType<qint64>())});
  }

  setSetting(QStringLiteral("app_version"),
             compact(QJsonObject{{"windows", QJsonObject{{"latest", "1.0.0"},
                                                         {"min_supported", "1.0.0"},
                                                         {"url", "https://lirano.invalid/download"},
                                                         {"changelog", ""}}}}));
  // Backslashes are doubled for C++, and the JSON writer escapes them again in the stored text.
  // The optional group in the patterns must end in a dot, so a subdomain matches but a longer name
  // with the same ending does not.
  setSetting(QStringLiteral("domains_bypass-ru"),
             compact(QJsonObject{
                 {"version", 1},
                 {"domains", strings({"ru", "su", "xn--p1ai", "yandex.ru", "ya.ru", "vk.com",
                                      "mail.ru", "ok.ru", "gosuslugi.ru", "sberbank.ru",
                                      "tinkoff.ru", "avito.ru", "ozon.ru", "wildberries.ru"})},
                 {"regex", strings({"^(.+\\.)?yandex\\.(net|com)$", "^(.+\\.)?vk-cdn\\.net$"})}}));
  // The first pattern needs a dot straight after "ad" or "ads" and any digits: ads2.example.com
  // matches, but adfox.ru does not, which is why it is listed as a domain.
  setSetting(QStringLiteral("domains_adblock"),
             compact(QJsonObject{
                 {"version", 1},
                 {"domains", strings({"doubleclick.net", "googlesyndication.com",
                                      "googleadservices.com", "adfox.ru", "an.yandex.ru",
                                      "ads.vk.com", "mc.yandex.ru", "adriver.ru"})},
                 {"regex", strings({"^ads?[0-9]*\\.", "^(.+\\.)?adservice\\.google\\."})}}));

  // The administrator: superuser with the top plan for a year.
  const QString hash = hashPassword(options.adminPassword, options.fastPasswordHashing);
  // The LL suffix matters for the expiry: 365 days are 31,536,000,000 ms, beyond a 32-bit int.
  // is_active is left to its column default of 1.
  exec(QStringLiteral("INSERT INTO users(username, email, name, password_hash, is_superuser, "
                      "plan_code, expires_at, max_devices, referral_code, created_at) "
                      "VALUES (?, ?, ?, ?, 1, 'plan_6', ?, 6, ?, ?)"),
       {options.adminUsername, options.adminUsername + QStringLiteral("@lirano.invalid"),
        QStringLiteral("Поддержка"), hash, now + 365LL * 24 * 3600 * 1000,
        QStringLiteral("ADMIN000"), now});
}

} // namespace lirano::dev
