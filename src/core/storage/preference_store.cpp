#include "core/storage/preference_store.h"

#include "core/logging/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>
#include <QSaveFile>

namespace lirano {

namespace {
// Long enough for another process's one write, short enough not to freeze the window.
constexpr int kLockWaitMs = 2000;
} // namespace

PreferenceStore::PreferenceStore(QString filePath) : m_path(std::move(filePath)) {
  reload();
}

PreferenceStore::Stamp PreferenceStore::currentStamp() const {
  const QFileInfo info(m_path);
  if (!info.exists())
    return Stamp{};
  return Stamp{true, info.size(), info.lastModified()};
}

PreferenceStore::ReadResult PreferenceStore::readFile(QJsonObject *out) const {
  QFile f(m_path);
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

void PreferenceStore::moveAside() const {
  // Keep the damaged file for inspection and start empty.
  const QString aside =
      m_path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  QFile::rename(m_path, aside);
  qCWarning(lcStorage).noquote() << "STORAGE: preference file unreadable, moved aside to" << aside;
}

void PreferenceStore::reload() {
  QJsonObject read;
  const Stamp stamp = currentStamp();
  switch (readFile(&read)) {
  case ReadResult::absent:
    m_values = {};
    m_unreadable = false;
    break;
  case ReadResult::read:
    m_values = read;
    m_unreadable = false;
    break;
  case ReadResult::corrupt:
    moveAside();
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
  if (!m_unreadable && currentStamp() == m_stamp)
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
  if (m_pending.isEmpty() && !contains(key)) // contains() reads a file replaced meanwhile
    return true;
  return apply([key](QJsonObject &o) { o.remove(key); });
}

bool PreferenceStore::apply(Change change) {
  change(m_values); // seen at once, whatever happens to the file
  m_pending.append(std::move(change));

  const QString folder = QFileInfo(m_path).absolutePath();
  QDir().mkpath(folder);
  QLockFile lock(m_path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    qCWarning(lcStorage) << "STORAGE: preference file is locked by another process; the change "
                            "waits for the next write";
    return false;
  }
  QFile::setPermissions(m_path + QStringLiteral(".lock"), QFile::ReadOwner | QFile::WriteOwner);
  // The file as it is now (another process may have changed it), with our changes on top.
  QJsonObject base;
  switch (readFile(&base)) {
  case ReadResult::unreadable:
    if (!m_unreadable)
      qCWarning(lcStorage).noquote()
          << "STORAGE: preference file cannot be read now; working in memory and keeping the "
             "file as it is"
          << m_path;
    m_unreadable = true;
    return false;
  case ReadResult::corrupt:
    moveAside();
    base = {};
    break;
  case ReadResult::absent:
  case ReadResult::read:
    break;
  }
  if (m_unreadable)
    qCInfo(lcStorage) << "STORAGE: preference file readable again";
  m_unreadable = false;
  for (const Change &c : m_pending)
    c(base);

  QSaveFile f(m_path);
  if (!f.open(QIODevice::WriteOnly)) {
    m_values = base;
    return false;
  }
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  f.write(QJsonDocument(base).toJson(QJsonDocument::Compact));
  const bool ok = f.commit();
  m_values = base;
  if (ok) {
    m_pending.clear();
    m_stamp = currentStamp();
  }
  return ok;
}

} // namespace lirano
