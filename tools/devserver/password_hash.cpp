/*
 * Hashes and checks passwords with libsodium, and makes random tokens with their digests. The
 * functions that call libsodium run ensureSodium first, so callers need no setup step.
 */
#include "password_hash.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace lirano::dev {

namespace {
void ensureSodium() {
  // The static makes this run once, even with several threads; sodium_init returns 1 when already
  // initialised.
  static const bool ready = sodium_init() >= 0;
  Q_UNUSED(ready);
}
} // namespace

QString hashPassword(const QString &password, bool fast) {
  ensureSodium();
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  const auto ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const auto mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // Fails mainly when the memory for the hash cannot be had; the caller then gets a null string.
  if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), ops,
                        mem) != 0)
    return {};
  return QString::fromLatin1(out);
}

bool verifyPassword(const QString &password, const QString &hash) {
  ensureSodium();
  if (hash.isEmpty())
    return false;
  const QByteArray utf8 = password.toUtf8();
  const QByteArray stored = hash.toLatin1();
  // Limits and salt are read from the stored string, so fast and interactive hashes both verify
  // here.
  return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                  static_cast<unsigned long long>(utf8.size())) == 0;
}

QString randomToken(int bytes) {
  ensureSodium();
  QByteArray buf(bytes, Qt::Uninitialized);
  randombytes_buf(buf.data(), static_cast<size_t>(buf.size()));
  return QString::fromLatin1(buf.toHex());
}

QString tokenDigest(const QString &token) {
  // Hashes the hex text itself, not the bytes it encodes.
  return QString::fromLatin1(
      QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace lirano::dev
