#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lirano {

// The one persistent key-value store: strings, booleans, integers and string lists in a JSON
// file. A key holding another type than asked for reads as absent. Every write replaces the
// whole file through a temporary file and a rename, so a crash never leaves half a file.
class PreferenceStore {
public:
  explicit PreferenceStore(QString filePath);

  std::optional<QString> getString(const QString &key) const;
  std::optional<bool> getBool(const QString &key) const;
  std::optional<qint64> getInt(const QString &key) const;
  std::optional<QStringList> getStringList(const QString &key) const;
  bool contains(const QString &key) const { return m_values.contains(key); }
  QStringList keys() const { return m_values.keys(); }

  // Each returns false when the file could not be written (the in-memory value is set anyway).
  bool setString(const QString &key, const QString &value);
  bool setBool(const QString &key, bool value);
  bool setInt(const QString &key, qint64 value);
  bool setStringList(const QString &key, const QStringList &value);
  bool remove(const QString &key);

  const QString &filePath() const { return m_path; }
  // Reads the file again (another process may have written it).
  void reload();

private:
  bool set(const QString &key, const QJsonValue &value);
  bool save() const;

  QString m_path;
  QJsonObject m_values;
};

} // namespace lirano
