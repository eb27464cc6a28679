#include "core/storage/secure_storage.h"

#include "core/logging/log.h"
#include "core/storage/pref_keys.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <sodium.h>

namespace lirano {

SecureStorage::SecureStorage(PreferenceStore &store, SystemCommands &system, SealKeyProvider &keys,
                             ScrambleConstants constants)
    : m_store(store), m_system(system), m_keys(keys), m_constants(std::move(constants)) {
  if (sodium_init() < 0)
    qCCritical(lcStorage) << "STORAGE: libsodium failed to initialise";
}

// ---- the older scramble ----

QCoro::Task<QByteArray> SecureStorage::scrambleKey() {
  if (!m_scrambleKey) {
    QString identity = m_constants.fallbackId;
    const MachineIdentity id = co_await m_system.machineIdentity();
    if (id.value && !id.value->isEmpty())
      identity = *id.value;
    if (!m_scrambleKey) // another first use may have finished meanwhile
      m_scrambleKey =
          QCryptographicHash::hash((m_constants.prefix + identity + m_constants.suffix).toUtf8(),
                                   QCryptographicHash::Sha256);
  }
  co_return QByteArray(*m_scrambleKey); // a copy: co_return of a member would move it
}

QString SecureStorage::scramble(const QString &text, const QByteArray &key) {
  QByteArray bytes = text.toUtf8();
  for (qsizetype i = 0; i < bytes.size(); ++i)
    bytes[i] = char(bytes[i] ^ key[i % key.size()]);
  return QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> SecureStorage::unscramble(const QString &base64, const QByteArray &key) {
  for (const QChar c : base64)
    if (c.unicode() > 127)
      return std::nullopt;
  const auto decoded =
      QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded)
    return std::nullopt;
  QByteArray bytes = *decoded;
  for (qsizetype i = 0; i < bytes.size(); ++i)
    bytes[i] = char(bytes[i] ^ key[i % key.size()]);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString out = utf8.decode(bytes);
  if (utf8.hasError())
    return std::nullopt;
  return out;
}

// ---- the sealed form ----

QString SecureStorage::seal(const QString &text, const QByteArray &key, bool standIn) {
  const QByteArray plain = text.toUtf8();
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                 Qt::Uninitialized);
  auto *nonce = reinterpret_cast<unsigned char *>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char *>(plain.constData()),
                        quint64(plain.size()), nonce,
                        reinterpret_cast<const unsigned char *>(key.constData()));
  return (standIn ? QStringLiteral("s1f:") : QStringLiteral("s1:")) +
         QString::fromLatin1(out.toBase64());
}

std::optional<QString> SecureStorage::open(const QString &sealed, const QByteArray &key) {
  if (!isSealed(sealed) || key.size() != crypto_secretbox_KEYBYTES)
    return std::nullopt;
  const qsizetype tag = isStandInSealed(sealed) ? 4 : 3;
  const auto decoded = QByteArray::fromBase64Encoding(sealed.mid(tag).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded ||
      decoded.decoded.size() < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
    return std::nullopt;
  const auto *in = reinterpret_cast<const unsigned char *>(decoded.decoded.constData());
  const qsizetype cipherLen = decoded.decoded.size() - crypto_secretbox_NONCEBYTES;
  QByteArray plain(cipherLen - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                                 in + crypto_secretbox_NONCEBYTES, quint64(cipherLen), in,
                                 reinterpret_cast<const unsigned char *>(key.constData())) != 0)
    return std::nullopt;
  return QString::fromUtf8(plain);
}

// ---- entries ----

QCoro::Task<bool> SecureStorage::write(QString name, QString text) {
  const auto key = co_await m_keys.sealingKey();
  if (!key) {
    // Neither the credential store nor the key file can give a key: the value is not stored
    // at all rather than in a form anyone could reverse.
    qCWarning(lcStorage) << "STORAGE: no sealing key; value not stored";
    co_return false;
  }
  co_return m_store.setString(storedKey(name), seal(text, key->bytes, key->standIn));
}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString name) {
  const auto stored = m_store.getString(storedKey(name));
  if (!stored || stored->isEmpty())
    co_return std::nullopt;
  if (isSealed(*stored)) {
    // A value that fails authentication with every key was altered or sealed elsewhere.
    const QList<QByteArray> keys = co_await m_keys.openingKeys(isStandInSealed(*stored));
    for (const QByteArray &key : keys)
      if (auto value = open(*stored, key))
        co_return value;
    co_return std::nullopt;
  }
  const QByteArray sk = co_await scrambleKey();
  const std::optional<QString> value = unscramble(*stored, sk);
  // Older scramble, or a value stored in clear before scrambling: seal it from now on.
  const QString text = value.value_or(*stored);
  co_await write(name, text);
  co_return text;
}

void SecureStorage::remove(const QString &name) {
  m_store.remove(storedKey(name));
}

QCoro::Task<bool> SecureStorage::saveTokens(QString accessToken, QString refreshToken) {
  const bool a = co_await write(keys::accessToken, accessToken);
  const bool r = co_await write(keys::refreshToken, refreshToken);
  co_return a &&r;
}
QCoro::Task<bool> SecureStorage::saveAccessToken(QString token) {
  co_return co_await write(keys::accessToken, token);
}
QCoro::Task<bool> SecureStorage::saveRefreshToken(QString token) {
  co_return co_await write(keys::refreshToken, token);
}
QCoro::Task<std::optional<QString>> SecureStorage::getAccessToken() {
  co_return co_await read(keys::accessToken);
}
QCoro::Task<std::optional<QString>> SecureStorage::getRefreshToken() {
  co_return co_await read(keys::refreshToken);
}
QCoro::Task<bool> SecureStorage::hasTokens() {
  const auto t = co_await getAccessToken();
  co_return t && !t->isEmpty();
}

QCoro::Task<std::optional<Json>> SecureStorage::readObject(QString name) {
  const auto text = co_await read(name);
  if (!text || text->isEmpty())
    co_return std::nullopt;
  auto j = parseJson(*text);
  if (!j || !j->is_object())
    co_return std::nullopt;
  co_return j;
}

QCoro::Task<bool> SecureStorage::saveUserCache(Json user) {
  co_return co_await write(keys::cachedUser, dumpJson(user));
}
QCoro::Task<std::optional<Json>> SecureStorage::getUserCache() {
  co_return co_await readObject(keys::cachedUser);
}
QCoro::Task<bool> SecureStorage::saveKeyCache(Json key) {
  co_return co_await write(keys::cachedVpnKey, dumpJson(key));
}
QCoro::Task<std::optional<Json>> SecureStorage::getKeyCache() {
  co_return co_await readObject(keys::cachedVpnKey);
}
QCoro::Task<bool> SecureStorage::saveFallbackState(Json state) {
  co_return co_await write(keys::fallbackState, dumpJson(state));
}
void SecureStorage::clearFallbackState() {
  remove(keys::fallbackState);
}

QCoro::Task<bool> SecureStorage::writeEntry(QString name, QString text) {
  const bool ok = co_await write(name, text);
  // The plain entry goes only once the sealed one is there: a failed write must not lose it.
  if (ok)
    m_store.remove(name);
  co_return ok;
}

QCoro::Task<std::optional<QString>> SecureStorage::readEntry(QString name) {
  auto v = co_await read(name);
  if (v && !v->isEmpty())
    co_return v;
  co_return m_store.getString(name);
}

void SecureStorage::removeEntry(const QString &name) {
  remove(name);
  m_store.remove(name);
}

void SecureStorage::clearTokens() {
  clearAll();
  emit m_events.tokensRejected();
}

void SecureStorage::clearAll() {
  for (const QString &name : keys::clearAllEntries)
    remove(name);
  for (const QString &key : keys::clearAllKeys)
    m_store.remove(key);
}

} // namespace lirano
