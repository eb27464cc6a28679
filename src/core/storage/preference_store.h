#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace lirano {

// The one persistent key-value store: strings, booleans, integers and string lists in a JSON
// file. A key holding another type than asked for reads as absent. Every write replaces the
// whole file through a temporary file and a rename, so a crash never leaves half a file.
//
// Writes are seen at once in memory and reach the file in the background: the changes made
// while a write runs (or in the same turn of the event loop) go to the file together in the
// next one, on a thread of their own, so a large file never holds up the window. flush() (and
// the destructor) waits until everything is in the file.
//
// Several processes may use the file (the program and lirano-cli): every write takes a lock
// file, reads the current file and applies its changes on top of it, and reads pick up a file
// another process has replaced. A file that exists but cannot be read (held by another program
// for a moment, no permission) is never replaced: changes are kept in memory and written once
// it can be read again. Only a file that was read and did not parse is moved aside.
class PreferenceStore {
public:
  explicit PreferenceStore(QString filePath);
  ~PreferenceStore();
  PreferenceStore(const PreferenceStore &) = delete;
  PreferenceStore &operator=(const PreferenceStore &) = delete;

  std::optional<QString> getString(const QString &key) const;
  std::optional<bool> getBool(const QString &key) const;
  std::optional<qint64> getInt(const QString &key) const;
  std::optional<QStringList> getStringList(const QString &key) const;
  bool contains(const QString &key) const { return values().contains(key); }
  QStringList keys() const { return values().keys(); }

  // Each returns false when the file is known not to be writable now (the in-memory value is
  // set anyway and written with the next write that succeeds).
  bool setString(const QString &key, const QString &value);
  bool setBool(const QString &key, bool value);
  bool setInt(const QString &key, qint64 value);
  bool setStringList(const QString &key, const QStringList &value);
  bool remove(const QString &key);

  // A copy of something the server sent (a list for a first paint, a domain list): larger than
  // `limit` UTF-8 bytes it is not kept (the older copy stays) and one line says so; false then.
  static constexpr qint64 kServerCacheLimit = qint64{2} * 1024 * 1024;
  // The routing domain lists (tens of thousands of names) get more room.
  static constexpr qint64 kDomainListCacheLimit = qint64{4} * 1024 * 1024;
  bool setServerCache(const QString &key, const QString &text, qint64 limit = kServerCacheLimit);

  // Waits until every change is in the file (or the file refused it). True when none is left.
  bool flush();

  const QString &filePath() const { return m_path; }
  // Reads the file again (another process may have written it).
  void reload();
  // True while the file exists but could not be read: the store works in memory.
  bool isUnreadable() const { return m_unreadable; }
  // Writes of the whole file since this object was made (diagnostics and tests).
  int fileWrites() const { return m_fileWrites; }

private:
  using Change = std::function<void(QJsonObject &)>;
  struct Stamp {
    bool exists = false;
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const Stamp &) const = default;
  };
  enum class ReadResult { absent, read, unreadable, corrupt };
  enum class WriteResult { written, locked, unreadable, failed };
  // One write of the file with a batch of changes; filled on the writing thread.
  struct Job;

  const QJsonObject &values() const;
  static Stamp stampOf(const QString &path);
  static ReadResult readFile(const QString &path, QJsonObject *out);
  static void moveAside(const QString &path);
  // Lock, read, apply, replace: the part that runs off the window's thread.
  static void writeFile(Job &job);
  // Reads the file when another process replaced it (or when it could not be read before).
  void refresh() const;
  bool apply(Change change);
  void scheduleWrite();
  void startWrite();
  // Takes the finished job's outcome (once; the later call for the same job does nothing).
  void finishWrite(const std::shared_ptr<Job> &job);
  void waitForWrite();

  QString m_path;
  mutable QJsonObject m_values;
  mutable Stamp m_stamp;
  mutable bool m_unreadable = false;
  bool m_lastWriteFailed = false;
  // Changes not yet handed to a write, in order.
  QList<Change> m_pending;
  std::shared_ptr<Job> m_running; // the write under way, if any
  bool m_writeScheduled = false;
  int m_fileWrites = 0;
  QThreadPool m_writer;
  // Receives the writer's outcome on the thread that owns the store.
  std::unique_ptr<QObject> m_home;
};

} // namespace lirano
