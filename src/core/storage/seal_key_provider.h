#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace lirano {

class Latch;

// The key a value is sealed with. `standIn` marks the key file standing in for a credential
// store that did not answer: such values are tagged, so they open with the key file later
// even when the store answers again.
struct SealKey {
  QByteArray bytes;
  bool standIn = false;
};

// The per-install key that seals SecureStorage values.
class SealKeyProvider {
public:
  virtual ~SealKeyProvider() = default;
  // The key to seal a new value with, made on first use; nullopt when none can be read or made.
  virtual QCoro::Task<std::optional<SealKey>> sealingKey() = 0;
  // The keys that may have sealed a stored value (of the stand-in kind or not), as far as they
  // can be read now; nothing is made here.
  virtual QCoro::Task<QList<QByteArray>> openingKeys(bool standIn) = 0;
};

// A key file readable only by the user.
class KeyFileKeyProvider final : public SealKeyProvider {
public:
  explicit KeyFileKeyProvider(QString path) : m_path(std::move(path)) {}
  QCoro::Task<std::optional<SealKey>> sealingKey() override;
  QCoro::Task<QList<QByteArray>> openingKeys(bool standIn) override;
  bool exists() const;
  std::optional<QByteArray> loadOrCreate();
  // The key when the file holds one; never makes a file.
  std::optional<QByteArray> load();

private:
  QString m_path;
  std::optional<QByteArray> m_cached;
};

// The OS credential store as the sealing key provider sees it (QtKeychain in the program, a
// scripted one in tests).
class CredentialStore {
public:
  enum class Status { ok, notFound, noStore, failed };
  struct Answer {
    Status status = Status::failed;
    QByteArray data;
    QString message;
  };
  virtual ~CredentialStore() = default;
  virtual QCoro::Task<Answer> read(QString key) = 0;
  virtual QCoro::Task<Answer> write(QString key, QByteArray data) = 0;
};

// What a failed read of the credential store means for the sealing key.
enum class KeychainReadFailure {
  noStore,   // no store on this system: the key file stands in for it
  transient, // a store that is there refused or failed this time (locked, denied, unknown): its
             // key may be holding sealed values, so nothing replaces it; asked again next time
};
// `error` is a QKeychain::Error other than NoError and EntryNotFound.
KeychainReadFailure classifyKeychainReadFailure(int error);

// QtKeychain (Windows Credential Manager, libsecret).
std::unique_ptr<CredentialStore> makeQtKeychainStore(QString service);

// The key kept in the OS credential store; while the store does not answer, new values are
// sealed with the key file (mode 0600) and tagged as such. Never the reversible older form.
// The first use is single-flight: values sealed at once on a first run share one key.
class KeychainKeyProvider final : public SealKeyProvider {
public:
  KeychainKeyProvider(QString service, QString keyFilePath);
  KeychainKeyProvider(std::unique_ptr<CredentialStore> store, QString keyFilePath);
  ~KeychainKeyProvider() override;
  QCoro::Task<std::optional<SealKey>> sealingKey() override;
  QCoro::Task<QList<QByteArray>> openingKeys(bool standIn) override;

private:
  QCoro::Task<std::optional<QByteArray>> storeKey(bool makeIfMissing);
  std::optional<SealKey> standIn();

  std::unique_ptr<CredentialStore> m_store;
  KeyFileKeyProvider m_file;
  std::optional<QByteArray> m_cached;
  bool m_noStore = false;
  std::shared_ptr<Latch> m_firstUse; // open while no first use is under way
};

} // namespace lirano
