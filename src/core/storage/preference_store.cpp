#include "core/storage/preference_store.h"

#include "core/logging/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace lirano {

namespace {
// Long enough for another process's one write, short enough not to freeze the window.
constexpr int kLockWaitMs = 2000;
} // namespace

struct PreferenceStore::Job {
  QString path;
  QList<Change> batch;
  // The outcome, written on the writing thread before `done`.
  WriteResult result = WriteResult::failed;
  QJsonObject written; // the file as this write left it
  Stamp stamp;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
};

PreferenceStore::PreferenceStore(QString filePath)
    : m_path(std::move(filePath)), m_home(std::make_unique<QObject>()) {
  m_writer.setMaxThreadCount(1);
  reload();
}

PreferenceStore::~PreferenceStore() {
  // Nothing is lost on exit: whatever is not in the file yet goes there now.
  if (!flush())
    qCWarning(lcStorage) << "STORAGE: changes could not be written before closing the store";
  m_writer.waitForDone();
}

PreferenceStore::Stamp PreferenceStore::stampOf(const QString &path) {
  const QFileInfo info(path);
  if (!info.exists())
    return Stamp{};
  return Stamp{true, info.size(), info.lastModified()};
}

PreferenceStore::ReadResult PreferenceStore::readFile(const QString &path, QJsonObject *out) {
  QFile f(path);
  if (!f.exists())
    return ReadResult::absent;
  if (!f.open(QIODevice::ReadOnly))
    return ReadResult::unreadable;
  const QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError)
    return ReadResult::unreadable;
  f.close();
  QJsonParseError err{};
  const auto doc = QJsonDocument::fromJson(data, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject())
    return ReadResult::corrupt;
  *out = doc.object();
  return ReadResult::read;
}

void PreferenceStore::moveAside(const QString &path) {
  // Keep the damaged file for inspection and start empty. It keeps the owner's values, so it is
  // the owner's alone whatever mode the damaged file had.
  const QString aside =
      path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  if (QFile::rename(path, aside))
    QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner);
  qCWarning(lcStorage).noquote() << "STORAGE: preference file unreadable, moved aside to" << aside;
}

void PreferenceStore::reload() {
  waitForWrite(); // its outcome first, so the file read below is not taken for another's
  QJsonObject read;
  const Stamp stamp = stampOf(m_path);
  switch (readFile(m_path, &read)) {
  case ReadResult::absent:
    m_values = {};
    m_unreadable = false;
    break;
  case ReadResult::read:
    m_values = read;
    m_unreadable = false;
    break;
  case ReadResult::corrupt:
    moveAside(m_path);
    m_values = {};
    m_unreadable = false;
    break;
  case ReadResult::unreadable:
    // Held by another program or not ours to read: never replaced, retried on the next use.
    if (!m_unreadable)
      qCWarning(lcStorage).noquote()
          << "STORAGE: preference file cannot be read now; working in memory and keeping the "
             "file as it is"
          << m_path;
    m_unreadable = true;
    return;
  }
  for (const Change &change : m_pending)
    change(m_values);
  m_stamp = stamp;
}

void PreferenceStore::refresh() const {
  // A write of ours under way replaces the file; its end brings what the file then holds.
  if (m_running)
    return;
  if (!m_unreadable && stampOf(m_path) == m_stamp)
    return;
  const_cast<PreferenceStore *>(this)->reload();
}

const QJsonObject &PreferenceStore::values() const {
  refresh();
  return m_values;
}

std::optional<QString> PreferenceStore::getString(const QString &key) const {
  const auto v = values().value(key);
  if (!v.isString())
    return std::nullopt;
  return v.toString();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const {
  const auto v = values().value(key);
  if (!v.isBool())
    return std::nullopt;
  return v.toBool();
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const {
  const auto v = values().value(key);
  if (!v.isDouble())
    return std::nullopt;
  const double d = v.toDouble();
  const auto i = static_cast<qint64>(d);
  if (static_cast<double>(i) != d)
    return std::nullopt; // a fractional number is not an integer
  return i;
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const {
  const auto v = values().value(key);
  if (!v.isArray())
    return std::nullopt;
  QStringList out;
  for (const auto &e : v.toArray()) {
    if (!e.isString())
      return std::nullopt;
    out << e.toString();
  }
  return out;
}

bool PreferenceStore::setString(const QString &key, const QString &value) {
  return apply([key, value](QJsonObject &o) { o.insert(key, value); });
}
bool PreferenceStore::setBool(const QString &key, bool value) {
  return apply([key, value](QJsonObject &o) { o.insert(key, value); });
}
bool PreferenceStore::setInt(const QString &key, qint64 value) {
  return apply([key, value](QJsonObject &o) { o.insert(key, static_cast<double>(value)); });
}
bool PreferenceStore::setStringList(const QString &key, const QStringList &value) {
  return apply([key, value](QJsonObject &o) { o.insert(key, QJsonArray::fromStringList(value)); });
}

bool PreferenceStore::remove(const QString &key) {
  // contains() reads a file replaced meanwhile
  if (m_pending.isEmpty() && !m_running && !contains(key))
    return true;
  return apply([key](QJsonObject &o) { o.remove(key); });
}

bool PreferenceStore::setServerCache(const QString &key, const QString &text, qint64 limit) {
  const qint64 bytes = text.toUtf8().size();
  if (bytes > limit) {
    qCWarning(lcStorage).noquote()
        << QStringLiteral("STORAGE: %1 not cached: %2 bytes, over the %3-byte limit for a "
                          "server's copy; the older copy stays")
               .arg(key)
               .arg(bytes)
               .arg(limit);
    return false;
  }
  return setString(key, text);
}

bool PreferenceStore::apply(Change change) {
  change(m_values); // seen at once, whatever happens to the file
  m_pending.append(std::move(change));
  scheduleWrite();
  return !m_unreadable && !m_lastWriteFailed;
}

void PreferenceStore::scheduleWrite() {
  // A write under way starts the next one when it ends, with everything changed meanwhile.
  if (m_writeScheduled || m_running)
    return;
  m_writeScheduled = true;
  // After the current turn of the event loop: the changes of one step go out together.
  QMetaObject::invokeMethod(
      m_home.get(), [this] { startWrite(); }, Qt::QueuedConnection);
}

void PreferenceStore::startWrite() {
  m_writeScheduled = false;
  if (m_running || m_pending.isEmpty())
    return;
  auto job = std::make_shared<Job>();
  job->path = m_path;
  job->batch = std::exchange(m_pending, {});
  m_running = job;
  QObject *home = m_home.get();
  m_writer.start([this, job, home] {
    writeFile(*job);
    {
      const std::lock_guard lock(job->mutex);
      job->done = true;
    }
    job->ended.notify_all();
    // `home` goes only after this job has ended (the destructor waits for it), and a call
    // queued to it is dropped with it.
    QMetaObject::invokeMethod(
        home, [this, job] { finishWrite(job); }, Qt::QueuedConnection);
  });
}

void PreferenceStore::writeFile(Job &job) {
  const QString folder = QFileInfo(job.path).absolutePath();
  QDir().mkpath(folder);
  QLockFile lock(job.path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    job.result = WriteResult::locked;
    return;
  }
  QFile::setPermissions(job.path + QStringLiteral(".lock"), QFile::ReadOwner | QFile::WriteOwner);
  // The file as it is now (another process may have changed it), with our changes on top.
  QJsonObject base;
  switch (readFile(job.path, &base)) {
  case ReadResult::unreadable:
    job.result = WriteResult::unreadable;
    return;
  case ReadResult::corrupt:
    moveAside(job.path);
    base = {};
    break;
  case ReadResult::absent:
  case ReadResult::read:
    break;
  }
  for (const Change &c : job.batch)
    c(base);

  QSaveFile f(job.path);
  if (!f.open(QIODevice::WriteOnly)) {
    job.result = WriteResult::failed;
    return;
  }
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  f.write(QJsonDocument(base).toJson(QJsonDocument::Compact));
  if (!f.commit()) {
    job.result = WriteResult::failed;
    return;
  }
  job.written = std::move(base);
  job.stamp = stampOf(job.path); // still under the lock: nobody else has written since
  job.result = WriteResult::written;
}

void PreferenceStore::finishWrite(const std::shared_ptr<Job> &job) {
  if (job != m_running)
    return; // already taken (by flush())
  m_running.reset();
  const qsizetype arrivedMeanwhile = m_pending.size();
  if (job->result == WriteResult::written) {
    ++m_fileWrites;
    if (m_unreadable)
      qCInfo(lcStorage) << "STORAGE: preference file readable again";
    m_unreadable = false;
    m_lastWriteFailed = false;
    // The file as written (with other processes' values), and what changed since on top.
    m_values = std::move(job->written);
    for (const Change &c : m_pending)
      c(m_values);
    m_stamp = job->stamp;
    if (!m_pending.isEmpty())
      scheduleWrite();
    return;
  }
  switch (job->result) {
  case WriteResult::locked:
    qCWarning(lcStorage) << "STORAGE: preference file is locked by another process; the changes "
                            "wait for the next write";
    break;
  case WriteResult::unreadable:
    if (!m_unreadable)
      qCWarning(lcStorage).noquote()
          << "STORAGE: preference file cannot be read now; working in memory and keeping the "
             "file as it is"
          << m_path;
    m_unreadable = true;
    break;
  default:
    qCWarning(lcStorage).noquote()
        << "STORAGE: preference file could not be written; the changes wait for the next write"
        << m_path;
    break;
  }
  m_lastWriteFailed = true;
  // In their order: this batch first, then what came meanwhile.
  m_pending = job->batch + m_pending;
  if (arrivedMeanwhile > 0)
    scheduleWrite(); // those changes' own try
}

void PreferenceStore::waitForWrite() {
  const std::shared_ptr<Job> job = m_running;
  if (!job)
    return;
  {
    std::unique_lock lock(job->mutex);
    job->ended.wait(lock, [&] { return job->done; });
  }
  finishWrite(job);
}

bool PreferenceStore::flush() {
  waitForWrite();
  if (!m_pending.isEmpty()) {
    auto job = std::make_shared<Job>();
    job->path = m_path;
    job->batch = std::exchange(m_pending, {});
    m_running = job;
    writeFile(*job);
    job->done = true;
    finishWrite(job);
  }
  return m_pending.isEmpty();
}

} // namespace lirano
