#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lirano {

// The one persistent key-value store: strings, booleans, integers and string lists in a JSON
// file. A key holding another type than asked for reads as absent. Every write replaces the
// whole file through a temporary file and a rename, so a crash never leaves half a file.
//
// Several processes may use the file (the program and lirano-cli): every write takes a lock
// file, reads the current file and applies its one change on top of it, and reads pick up a
// file another process has replaced. A file that exists but cannot be read (held by another
// program for a moment, no permission) is never replaced: changes are kept in memory and
// written once it can be read again. Only a file that was read and did not parse is moved
// aside.
class PreferenceStore {
public:
  explicit PreferenceStore(QString filePath);

  std::optional<QString> getString(const QString &key) const;
  std::optional<bool> getBool(const QString &key) const;
  std::optional<qint64> getInt(const QString &key) const;
  std::optional<QStringList> getStringList(const QString &key) const;
  bool contains(const QString &key) const { return values().contains(key); }
  QStringList keys() const { return values().keys(); }

  // Each returns false when the file could not be written (the in-memory value is set anyway
  // and written with the next write that succeeds).
  bool setString(const QString &key, const QString &value);
  bool setBool(const QString &key, bool value);
  bool setInt(const QString &key, qint64 value);
  bool setStringList(const QString &key, const QStringList &value);
  bool remove(const QString &key);

  const QString &filePath() const { return m_path; }
  // Reads the file again (another process may have written it).
  void reload();
  // True while the file exists but could not be read: the store works in memory.
  bool isUnreadable() const { return m_unreadable; }

private:
  using Change = std::function<void(QJsonObject &)>;
  struct Stamp {
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp &) const = default;
  };
  enum class ReadResult { absent, read, unreadable, corrupt };

  const QJsonObject &values() const;
  Stamp currentStamp() const;
  ReadResult readFile(QJsonObject *out) const;
  void moveAside() const;
  // Reads the file when another process replaced it (or when it could not be read before).
  void refresh() const;
  bool apply(Change change);

  QString m_path;
  mutable QJsonObject m_values;
  mutable Stamp m_stamp;
  mutable bool m_unreadable = false;
  // Changes not yet in the file (it could not be read or locked), in order.
  QList<Change> m_pending;
};

} // namespace lirano
