#include "core/storage/seal_key_provider.h"

#include "core/logging/log.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <qt6keychain/keychain.h>
#include <sodium.h>

namespace lirano {

namespace {
constexpr int kKeyBytes = 32;
const QString kKeychainKey = QStringLiteral("storage-seal-key");

QByteArray randomKey() {
  QByteArray k(kKeyBytes, Qt::Uninitialized);
  randombytes_buf(k.data(), size_t(k.size()));
  return k;
}
} // namespace

KeychainReadFailure classifyKeychainReadFailure(int error) {
  switch (error) {
  case QKeychain::NoBackendAvailable:
  case QKeychain::NotImplemented:
    return KeychainReadFailure::noStore;
  default:
    return KeychainReadFailure::transient;
  }
}

bool KeyFileKeyProvider::exists() const {
  return QFileInfo(m_path).isFile();
}

std::optional<QByteArray> KeyFileKeyProvider::loadOrCreate() {
  if (m_cached)
    return m_cached;
  QFile f(m_path);
  if (f.open(QIODevice::ReadOnly)) {
    const QByteArray k = QByteArray::fromBase64(f.readAll().trimmed());
    if (k.size() == kKeyBytes)
      return m_cached = k;
    qCWarning(lcStorage) << "STORAGE: key file malformed, making a new key";
  } else if (exists()) {
    // There but unreadable for now (another program holds it): a new key would orphan every
    // value sealed with the old one.
    qCWarning(lcStorage) << "STORAGE: key file cannot be read now";
    return std::nullopt;
  }
  if (sodium_init() < 0)
    return std::nullopt;
  const QByteArray k = randomKey();
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  QSaveFile out(m_path);
  if (!out.open(QIODevice::WriteOnly))
    return std::nullopt;
  out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  out.write(k.toBase64());
  if (!out.commit())
    return std::nullopt;
  return m_cached = k;
}

QCoro::Task<std::optional<QByteArray>> KeyFileKeyProvider::key() {
  co_return loadOrCreate();
}

QCoro::Task<std::optional<QByteArray>> KeychainKeyProvider::key() {
  if (m_cached)
    co_return std::optional<QByteArray>(m_cached); // a copy: co_return of a member would move it
  if (sodium_init() < 0)
    co_return std::nullopt;
  if (m_file.exists()) {
    m_cached = m_file.loadOrCreate();
    co_return std::optional<QByteArray>(m_cached);
  }

  {
    QKeychain::ReadPasswordJob read(m_service);
    read.setAutoDelete(false);
    read.setKey(kKeychainKey);
    read.start();
    co_await qCoro(&read, &QKeychain::Job::finished);
    if (read.error() == QKeychain::NoError) {
      const QByteArray k = QByteArray::fromBase64(read.binaryData());
      if (k.size() == kKeyBytes) {
        m_cached = k;
        co_return std::optional<QByteArray>(m_cached);
      }
    } else if (read.error() != QKeychain::EntryNotFound) {
      if (classifyKeychainReadFailure(read.error()) == KeychainReadFailure::transient) {
        // Values sealed with the stored key stay unreadable for now, not for ever; writes
        // meanwhile use the older form and are sealed again once the key can be read.
        qCWarning(lcStorage) << "STORAGE: credential store did not answer this time:"
                             << read.errorString();
        co_return std::nullopt;
      }
      qCWarning(lcStorage) << "STORAGE: no credential store, using the key file";
      {
        m_cached = m_file.loadOrCreate();
        co_return std::optional<QByteArray>(m_cached);
      }
    }
  }

  const QByteArray k = randomKey();
  QKeychain::WritePasswordJob write(m_service);
  write.setAutoDelete(false);
  write.setKey(kKeychainKey);
  write.setBinaryData(k.toBase64());
  write.start();
  co_await qCoro(&write, &QKeychain::Job::finished);
  if (write.error() != QKeychain::NoError) {
    qCWarning(lcStorage) << "STORAGE: credential store refused the key, using the key file";
    {
      m_cached = m_file.loadOrCreate();
      co_return std::optional<QByteArray>(m_cached);
    }
  }
  {
    m_cached = k;
    co_return std::optional<QByteArray>(m_cached);
  }
}

} // namespace lirano
