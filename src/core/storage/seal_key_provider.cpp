#include "core/storage/seal_key_provider.h"

#include "core/async/latch.h"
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

class QtKeychainStore final : public CredentialStore {
public:
  explicit QtKeychainStore(QString service) : m_service(std::move(service)) {}

  QCoro::Task<Answer> read(QString key) override {
    QKeychain::ReadPasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return answerOf(job, job.binaryData());
  }
  QCoro::Task<Answer> write(QString key, QByteArray data) override {
    QKeychain::WritePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setBinaryData(data);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    co_return answerOf(job, {});
  }

private:
  static Answer answerOf(const QKeychain::Job &job, QByteArray data) {
    Answer a;
    a.message = job.errorString();
    switch (job.error()) {
    case QKeychain::NoError:
      a.status = Status::ok;
      a.data = std::move(data);
      break;
    case QKeychain::EntryNotFound:
      a.status = Status::notFound;
      break;
    default:
      a.status = classifyKeychainReadFailure(job.error()) == KeychainReadFailure::noStore
                     ? Status::noStore
                     : Status::failed;
    }
    return a;
  }
  QString m_service;
};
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

std::unique_ptr<CredentialStore> makeQtKeychainStore(QString service) {
  return std::make_unique<QtKeychainStore>(std::move(service));
}

// ---- key file ----

bool KeyFileKeyProvider::exists() const {
  return QFileInfo(m_path).isFile();
}

std::optional<QByteArray> KeyFileKeyProvider::load() {
  if (m_cached)
    return m_cached;
  QFile f(m_path);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  const QByteArray k = QByteArray::fromBase64(f.readAll().trimmed());
  if (k.size() != kKeyBytes)
    return std::nullopt;
  return m_cached = k;
}

std::optional<QByteArray> KeyFileKeyProvider::loadOrCreate() {
  if (auto k = load())
    return k;
  if (exists()) {
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly)) {
      // There but unreadable for now (another program holds it): a new key would orphan every
      // value sealed with the old one.
      qCWarning(lcStorage) << "STORAGE: key file cannot be read now";
      return std::nullopt;
    }
    qCWarning(lcStorage) << "STORAGE: key file malformed, making a new key";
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

QCoro::Task<std::optional<SealKey>> KeyFileKeyProvider::sealingKey() {
  const auto k = loadOrCreate();
  if (!k)
    co_return std::nullopt;
  co_return SealKey{*k, false};
}

QCoro::Task<QList<QByteArray>> KeyFileKeyProvider::openingKeys(bool) {
  QList<QByteArray> keys;
  if (const auto k = load())
    keys.append(*k);
  co_return keys;
}

// ---- credential store ----

KeychainKeyProvider::KeychainKeyProvider(QString service, QString keyFilePath)
    : KeychainKeyProvider(makeQtKeychainStore(std::move(service)), std::move(keyFilePath)) {}

KeychainKeyProvider::KeychainKeyProvider(std::unique_ptr<CredentialStore> store,
                                         QString keyFilePath)
    : m_store(std::move(store)), m_file(std::move(keyFilePath)) {}

KeychainKeyProvider::~KeychainKeyProvider() = default;

std::optional<SealKey> KeychainKeyProvider::standIn() {
  const auto k = m_file.loadOrCreate();
  if (!k)
    return std::nullopt;
  return SealKey{*k, true};
}

QCoro::Task<std::optional<QByteArray>> KeychainKeyProvider::storeKey(bool makeIfMissing) {
  if (m_cached)
    co_return std::optional<QByteArray>(m_cached); // a copy: co_return of a member would move it
  if (m_noStore || sodium_init() < 0)
    co_return std::nullopt;
  const CredentialStore::Answer read = co_await m_store->read(kKeychainKey);
  if (m_cached) // another use finished meanwhile
    co_return std::optional<QByteArray>(m_cached);
  switch (read.status) {
  case CredentialStore::Status::ok: {
    const QByteArray k = QByteArray::fromBase64(read.data);
    if (k.size() == kKeyBytes) {
      m_cached = k;
      co_return std::optional<QByteArray>(m_cached);
    }
    qCWarning(lcStorage) << "STORAGE: credential store holds a malformed key; keeping it";
    co_return std::nullopt;
  }
  case CredentialStore::Status::noStore:
    qCWarning(lcStorage) << "STORAGE: no credential store, using the key file";
    m_noStore = true;
    co_return std::nullopt;
  case CredentialStore::Status::failed:
    qCWarning(lcStorage) << "STORAGE: credential store did not answer this time:" << read.message;
    co_return std::nullopt;
  case CredentialStore::Status::notFound:
    break;
  }
  if (!makeIfMissing)
    co_return std::nullopt;
  const QByteArray k = randomKey();
  const CredentialStore::Answer written = co_await m_store->write(kKeychainKey, k.toBase64());
  if (written.status != CredentialStore::Status::ok) {
    qCWarning(lcStorage) << "STORAGE: credential store refused the key, using the key file";
    co_return std::nullopt;
  }
  m_cached = k;
  co_return std::optional<QByteArray>(m_cached);
}

QCoro::Task<std::optional<SealKey>> KeychainKeyProvider::sealingKey() {
  // One first use at a time: two values sealed at once must not each make a key.
  while (m_firstUse && !m_firstUse->isOpen()) {
    const auto running = m_firstUse;
    co_await running->wait();
  }
  if (m_cached)
    co_return SealKey{*m_cached, false};
  auto latch = std::make_shared<Latch>();
  m_firstUse = latch;
  std::optional<QByteArray> k;
  try {
    k = co_await storeKey(true);
  } catch (...) {
    latch->open();
    throw;
  }
  latch->open();
  if (k)
    co_return SealKey{*k, false};
  co_return standIn();
}

QCoro::Task<QList<QByteArray>> KeychainKeyProvider::openingKeys(bool standInOnly) {
  QList<QByteArray> keys;
  if (!standInOnly) {
    if (const auto k = co_await storeKey(false))
      keys.append(*k);
  }
  // Also for untagged values: an install that once fell back for good sealed them with the file.
  if (const auto k = m_file.load())
    keys.append(*k);
  co_return keys;
}

} // namespace lirano
