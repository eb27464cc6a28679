#include "core/storage/preference_store.h"

#include "core/logging/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace lirano {

PreferenceStore::PreferenceStore(QString filePath) : m_path(std::move(filePath)) {
  reload();
}

void PreferenceStore::reload() {
  m_values = {};
  QFile f(m_path);
  if (!f.exists())
    return;
  if (!f.open(QIODevice::ReadOnly)) {
    qCWarning(lcStorage) << "STORAGE: cannot read preference file" << m_path;
    return;
  }
  const QByteArray data = f.readAll();
  f.close();
  QJsonParseError err{};
  const auto doc = QJsonDocument::fromJson(data, &err);
  if (err.error == QJsonParseError::NoError && doc.isObject()) {
    m_values = doc.object();
    return;
  }
  // Keep the unreadable file for inspection and start empty.
  const QString aside =
      m_path + QStringLiteral(".corrupt-") + QString::number(QDateTime::currentMSecsSinceEpoch());
  QFile::rename(m_path, aside);
  qCWarning(lcStorage).noquote() << "STORAGE: preference file unreadable, moved aside to" << aside;
}

std::optional<QString> PreferenceStore::getString(const QString &key) const {
  const auto v = m_values.value(key);
  if (!v.isString())
    return std::nullopt;
  return v.toString();
}

std::optional<bool> PreferenceStore::getBool(const QString &key) const {
  const auto v = m_values.value(key);
  if (!v.isBool())
    return std::nullopt;
  return v.toBool();
}

std::optional<qint64> PreferenceStore::getInt(const QString &key) const {
  const auto v = m_values.value(key);
  if (!v.isDouble())
    return std::nullopt;
  const double d = v.toDouble();
  const auto i = static_cast<qint64>(d);
  if (static_cast<double>(i) != d)
    return std::nullopt; // a fractional number is not an integer
  return i;
}

std::optional<QStringList> PreferenceStore::getStringList(const QString &key) const {
  const auto v = m_values.value(key);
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
  return set(key, value);
}
bool PreferenceStore::setBool(const QString &key, bool value) {
  return set(key, value);
}
bool PreferenceStore::setInt(const QString &key, qint64 value) {
  return set(key, static_cast<double>(value));
}
bool PreferenceStore::setStringList(const QString &key, const QStringList &value) {
  return set(key, QJsonArray::fromStringList(value));
}

bool PreferenceStore::remove(const QString &key) {
  if (!m_values.contains(key))
    return true;
  m_values.remove(key);
  return save();
}

bool PreferenceStore::set(const QString &key, const QJsonValue &value) {
  m_values.insert(key, value);
  return save();
}

bool PreferenceStore::save() const {
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  QSaveFile f(m_path);
  if (!f.open(QIODevice::WriteOnly))
    return false;
  f.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
  return f.commit();
}

} // namespace lirano
