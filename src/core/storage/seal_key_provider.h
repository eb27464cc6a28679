#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace lirano {

// The per-install key that seals SecureStorage values.
class SealKeyProvider {
public:
  virtual ~SealKeyProvider() = default;
  // The 32-byte key, made on first use; nullopt when it can be neither read nor made.
  virtual QCoro::Task<std::optional<QByteArray>> key() = 0;
};

// A key file readable only by the user.
class KeyFileKeyProvider final : public SealKeyProvider {
public:
  explicit KeyFileKeyProvider(QString path) : m_path(std::move(path)) {}
  QCoro::Task<std::optional<QByteArray>> key() override;
  bool exists() const;
  std::optional<QByteArray> loadOrCreate();

private:
  QString m_path;
  std::optional<QByteArray> m_cached;
};

// What a failed read of the credential store means for the sealing key.
enum class KeychainReadFailure {
  noStore,   // no store on this system: the key file stands in for it, for good
  transient, // a store that is there refused or failed this time (locked, denied): its key
             // may be holding sealed values, so nothing replaces it; ask again next time
};
// `error` is a QKeychain::Error other than NoError and EntryNotFound.
KeychainReadFailure classifyKeychainReadFailure(int error);

// The OS credential store (Windows Credential Manager, libsecret) through QtKeychain; the key
// file where no store answers. A key file already present wins, so an install that once fell
// back keeps reading its values.
class KeychainKeyProvider final : public SealKeyProvider {
public:
  KeychainKeyProvider(QString service, QString keyFilePath)
      : m_service(std::move(service)), m_file(std::move(keyFilePath)) {}
  QCoro::Task<std::optional<QByteArray>> key() override;

private:
  QString m_service;
  KeyFileKeyProvider m_file;
  std::optional<QByteArray> m_cached;
};

} // namespace lirano
