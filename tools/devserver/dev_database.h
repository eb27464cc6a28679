#pragma once

#include "dev_server.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <initializer_list>
#include <optional>

namespace lirano::dev {

// The SQLite database of one DevServer: schema, seed data and a small helper for queries with
// bound parameters (values are never spliced into SQL text).
class DevDatabase {
public:
  explicit DevDatabase(const DevServerOptions &options);
  ~DevDatabase();
  DevDatabase(const DevDatabase &) = delete;
  DevDatabase &operator=(const DevDatabase &) = delete;

  bool isOpen() const { return m_ok; }
  QSqlDatabase db() const;

  // Runs one statement with positional parameters; logs and returns an inactive query on error.
  QSqlQuery exec(const QString &sql, std::initializer_list<QVariant> params = {}) const;
  // First column of the first row, or an invalid QVariant.
  QVariant scalar(const QString &sql, std::initializer_list<QVariant> params = {}) const;
  qint64 insert(const QString &sql, std::initializer_list<QVariant> params = {}) const;

  // Small values kept in app_settings (answers of /app/version, the domain lists).
  QString setting(const QString &key) const;
  void setSetting(const QString &key, const QString &value) const;

private:
  bool createSchema();
  void seed(const DevServerOptions &options);

  QString m_connection;
  bool m_ok = false;
};

} // namespace lirano::dev
