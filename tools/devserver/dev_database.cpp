#include "dev_database.h"

#include <QAtomicInt>
#include <QDebug>
#include <QSqlError>

namespace lirano::dev {

namespace {
QAtomicInt g_connections;
}

DevDatabase::DevDatabase(const DevServerOptions &options)
    : m_connection(QStringLiteral("lirano-devserver-%1").arg(g_connections.fetchAndAddRelaxed(1))) {
  auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
  db.setDatabaseName(options.dbPath.isEmpty() ? QStringLiteral(":memory:") : options.dbPath);
  if (!db.open()) {
    qWarning().noquote() << "devserver: cannot open database:" << db.lastError().text();
    return;
  }
  m_ok = createSchema();
  if (m_ok)
    seed(options);
}

DevDatabase::~DevDatabase() {
  {
    auto db = QSqlDatabase::database(m_connection, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase DevDatabase::db() const {
  return QSqlDatabase::database(m_connection, false);
}

QSqlQuery DevDatabase::exec(const QString &sql, std::initializer_list<QVariant> params) const {
  QSqlQuery q(db());
  if (!q.prepare(sql)) {
    qWarning().noquote() << "devserver: bad SQL:" << q.lastError().text() << sql;
    return q;
  }
  for (const auto &p : params)
    q.addBindValue(p);
  if (!q.exec())
    qWarning().noquote() << "devserver: SQL failed:" << q.lastError().text() << sql;
  return q;
}

QVariant DevDatabase::scalar(const QString &sql, std::initializer_list<QVariant> params) const {
  auto q = exec(sql, params);
  return q.next() ? q.value(0) : QVariant();
}

qint64 DevDatabase::insert(const QString &sql, std::initializer_list<QVariant> params) const {
  auto q = exec(sql, params);
  const auto id = q.lastInsertId();
  return id.isValid() ? id.toLongLong() : -1;
}

bool DevDatabase::createSchema() {
  return true;
}

void DevDatabase::seed(const DevServerOptions &) {}

} // namespace lirano::dev
