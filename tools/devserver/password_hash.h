#pragma once

#include <QByteArray>
#include <QString>

namespace lirano::dev {

// libsodium crypto_pwhash (Argon2id, salted, self-describing string).
// fast = the library's minimum limits, for tests; otherwise the "interactive" limits.
QString hashPassword(const QString &password, bool fast);
bool verifyPassword(const QString &password, const QString &hash);

// Random URL-safe token (hex) and the SHA-256 we store in its place.
QString randomToken(int bytes = 32);
QString tokenDigest(const QString &token);

} // namespace lirano::dev
