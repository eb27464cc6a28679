#pragma once

#include "core/platform/system_commands.h"
#include "core/storage/preference_store.h"
#include "core/storage/seal_key_provider.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QObject>

#include <optional>

namespace lirano {

struct ScrambleConstants {
  QString prefix;     // 5 ASCII characters ending in ':'
  QString suffix;     // 7 ASCII characters beginning with ':'
  QString fallbackId; // 12 ASCII characters
};

// What SecureStorage tells whoever listens.
class SecureStorageEvents : public QObject {
  Q_OBJECT
signals:
  // The backend refused the session (its refresh, or a request repeated with a new token): the
  // tokens and the user's caches are gone.
  void tokensRejected();
};

// Sensitive values in the preference store under "_ss_{name}". New values are sealed with
// authenticated encryption under the per-install key, never written in a reversible form;
// values in the older machine-keyed scramble, and plain values, are still read and sealed again
// on first read.
class SecureStorage {
public:
  SecureStorage(PreferenceStore &store, SystemCommands &system, SealKeyProvider &keys,
                ScrambleConstants constants);

  QCoro::Task<bool> saveTokens(QString accessToken, QString refreshToken);
  QCoro::Task<bool> saveAccessToken(QString token);
  QCoro::Task<bool> saveRefreshToken(QString token);
  QCoro::Task<std::optional<QString>> getAccessToken();
  QCoro::Task<std::optional<QString>> getRefreshToken();
  QCoro::Task<bool> hasTokens();

  QCoro::Task<bool> saveUserCache(Json user);
  QCoro::Task<std::optional<Json>> getUserCache();
  QCoro::Task<bool> saveKeyCache(Json key);
  QCoro::Task<std::optional<Json>> getKeyCache();
  QCoro::Task<bool> saveFallbackState(Json state);
  void clearFallbackState();

  // Named entries: a plain preference key of the same name is an older form of the entry.
  QCoro::Task<bool> writeEntry(QString name, QString text);
  QCoro::Task<std::optional<QString>> readEntry(QString name);
  void removeEntry(const QString &name);

  // Drops the tokens with every cache that belongs to the signed-in user.
  void clearAll();
  // The same, for a session the backend refused; announced through events().
  void clearTokens();
  SecureStorageEvents &events() { return m_events; }

  // One entry.
  QCoro::Task<std::optional<QString>> read(QString name);
  QCoro::Task<bool> write(QString name, QString text);
  void remove(const QString &name);

  static QString storedKey(const QString &name) { return QStringLiteral("_ss_") + name; }
  // The entry as stored (sealed); tells whether another process replaced it.
  std::optional<QString> storedForm(const QString &name) const {
    return m_store.getString(storedKey(name));
  }

  // The older scheme, kept as a reader: SHA-256(prefix + machine identity + suffix) XORed over
  // the UTF-8 bytes, base64.
  QCoro::Task<QByteArray> scrambleKey();
  static QString scramble(const QString &text, const QByteArray &key);
  static std::optional<QString> unscramble(const QString &base64, const QByteArray &key);

  // Sealed form: "s1:" + base64(nonce | ciphertext with tag); "s1f:" when sealed with the key
  // file standing in for a credential store that did not answer.
  static QString seal(const QString &text, const QByteArray &key, bool standIn = false);
  static std::optional<QString> open(const QString &sealed, const QByteArray &key);
  static bool isStandInSealed(const QString &stored) {
    return stored.startsWith(QLatin1String("s1f:"));
  }
  static bool isSealed(const QString &stored) {
    return stored.startsWith(QLatin1String("s1:")) || isStandInSealed(stored);
  }

private:
  QCoro::Task<std::optional<Json>> readObject(QString name);

  PreferenceStore &m_store;
  SystemCommands &m_system;
  SealKeyProvider &m_keys;
  ScrambleConstants m_constants;
  std::optional<QByteArray> m_scrambleKey;
  SecureStorageEvents m_events;
};

} // namespace lirano
