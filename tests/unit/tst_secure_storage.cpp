/*
 * Checks that tokens, caches and named entries are sealed before they reach the preference store,
 * and that they can be read back. Each test builds its own TestEnv and runs the storage coroutines
 * to completion through runTask. Many tests also go around SecureStorage and write to env.store
 * directly, to plant older forms, damaged values or plain copies, then read them through the
 * storage object. Sealed values sit under the entry name with "_ss_" in front and begin with
 * "s1:". Missing keys and unreadable values are expected to show up as absent values or a false
 * result.
 */
#include "core/logging/file_log.h"
#include "core/storage/pref_keys.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace lirano;
using test::runTask;

namespace {
// The older scheme's value, computed here independently of the code under test.
QString legacyScramble(const QString &text, const QString &identity) {
  const auto s = BuildSettings::defaults();
  // SHA-256 gives 32 bytes, hence the index modulo 32 below: byte 32 of a longer text meets key[0]
  // again.
  const QByteArray key = QCryptographicHash::hash(
      (s.scramblePrefix + identity + s.scrambleSuffix).toUtf8(), QCryptographicHash::Sha256);
  // The XOR works on UTF-8 bytes, not on characters, so a Cyrillic letter takes two key bytes.
  // Base64 then makes the result storable as text.
  QByteArray b = text.toUtf8();
  for (int i = 0; i < b.size(); ++i)
    b[i] = char(b[i] ^ key[i % 32]);
  return QString::fromLatin1(b.toBase64());
}
// Given both to TestEnv and to legacyScramble(); the two must agree, or the planted values could
// not be unscrambled.
const QString kGuid = QStringLiteral("4c4c4544-0042-3510-8051-b7c04f4e3332");

// A sealing key that can be out of reach for a while, as a locked credential store is.
class FlakyKeys final : public SealKeyProvider {
public:
  // Keeps only a reference, so the real provider must outlive this object.
  explicit FlakyKeys(SealKeyProvider &real) : m_real(real) {}
  // Tests flip this between calls; it is looked at on each request, so the change takes effect at
  // once.
  bool down = false;
  QCoro::Task<std::optional<SealKey>> sealingKey() override {
    if (down)
      co_return std::nullopt;
    co_return co_await m_real.sealingKey();
  }
  // An outage looks like an empty list here and like nullopt in sealingKey(); neither reports an
  // error of its own.
  QCoro::Task<QList<QByteArray>> openingKeys(bool standIn) override {
    if (down)
      co_return QList<QByteArray>();
    co_return co_await m_real.openingKeys(standIn);
  }

private:
  SealKeyProvider &m_real;
};
} // namespace

class TstSecureStorage : public QObject {
  Q_OBJECT
private slots:
  void roundTrips_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString("");
    QTest::newRow("ascii") << QString("eyJhbGciOiJIUzI1NiJ9.payload.sig");
    QTest::newRow("cyrillic") << QString("Привет, ЛираноVPN!");
    // 8 characters repeated 20 times give 160 bytes, so the text spans several key lengths.
    QTest::newRow("longer than the key") << QString("vless://").repeated(20);
  }
  void roundTrips() {
    QFETCH(QString, text);
    test::TestEnv env;
    QVERIFY(runTask(env.secure->saveAccessToken(text)));
    // For the empty row this requires a present, empty string: an empty saved value is not the
    // same as an absent one.
    QCOMPARE(runTask(env.secure->getAccessToken()), std::optional<QString>(text));
    const QString stored = *env.store->getString("_ss_access_token");
    QVERIFY(SecureStorage::isSealed(stored));
    // Any string contains the empty string, so the check would fail for the empty row whatever was
    // stored.
    if (!text.isEmpty())
      QVERIFY(!stored.contains(text));
    env.reopenStore(); // a restart reads it back with the same key file
    QCOMPARE(runTask(env.secure->getAccessToken()), std::optional<QString>(text));
  }

  void olderFormsReadBackUnchangedAndAreSealedAfterwards_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // The space and the exclamation mark are outside the base64 alphabet, so this value cannot be
    // taken for a scrambled one.
    QTest::newRow("plain, not base64") << QString("plain token!") << QString("plain token!");
    QTest::newRow("plain cyrillic") << QString("токен") << QString("токен");
    // 12 bytes of Cyrillic plus 36 of ASCII make 48, more than the 32-byte key, so unscrambling
    // has to wrap around as well.
    QTest::newRow("scrambled") << legacyScramble("секрет-refresh-0123456789-abcdefghijklmnop",
                                                 kGuid)
                               << QString("секрет-refresh-0123456789-abcdefghijklmnop");
  }
  void olderFormsReadBackUnchangedAndAreSealedAfterwards() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    test::TestEnv env(OsKind::Windows, kGuid);
    // Written past SecureStorage, so the entry holds the old form exactly as given.
    env.store->setString("_ss_refresh_token", stored);
    QCOMPARE(runTask(env.secure->getRefreshToken()), std::optional<QString>(expected));
    // Nothing has been saved since the value was planted: the read itself replaced it with the
    // sealed form. The second read below then goes through that new form.
    const QString now = *env.store->getString("_ss_refresh_token");
    QVERIFY(SecureStorage::isSealed(now));
    QCOMPARE(runTask(env.secure->getRefreshToken()), std::optional<QString>(expected));
  }

  void scrambleKeyUsesTheMachineGuidOnceAndFallsBackWhenRegFails() {
    test::TestEnv env(OsKind::Windows, kGuid);
    env.store->setString("_ss_access_token", legacyScramble("abc", kGuid));
    env.store->setString("_ss_refresh_token", legacyScramble("def", kGuid));
    QCOMPARE(runTask(env.secure->getAccessToken()), std::optional<QString>("abc"));
    QCOMPARE(runTask(env.secure->getRefreshToken()), std::optional<QString>("def"));
    // The whole list is compared, so a second query would fail the test: after the first read, the
    // identity has to be remembered for the refresh token.
    QCOMPARE(env.runner.lines(),
             QStringList{"reg query HKLM\\SOFTWARE\\Microsoft\\Cryptography /v MachineGuid"});

    test::TestEnv failing;
    failing.runner.setResult("reg", ProcessResult{}); // cannot be run
    const QString fallbackId = BuildSettings::defaults().scrambleFallbackId;
    failing.store->setString("_ss_access_token", legacyScramble("xyz", fallbackId));
    // With no answer from reg, the fixed fallback identity must produce the key; a value scrambled
    // under it can still be read.
    QCOMPARE(runTask(failing.secure->getAccessToken()), std::optional<QString>("xyz"));
  }

  void aTamperedSealedValueReadsAbsent() {
    test::TestEnv env;
    QVERIFY(runTask(env.secure->saveAccessToken("token-value")));
    QString stored = *env.store->getString("_ss_access_token");
    // Skips the three characters of the "s1:" prefix, as only the rest is base64.
    QByteArray raw = QByteArray::fromBase64(stored.mid(3).toLatin1());
    // Flips one bit in the last byte. The value keeps its prefix, its length and valid base64, so
    // it still looks sealed and has to be turned down when it is opened.
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 0x01);
    env.store->setString("_ss_access_token", "s1:" + QString::fromLatin1(raw.toBase64()));
    QVERIFY(!runTask(env.secure->getAccessToken()));
    QVERIFY(!runTask(env.secure->hasTokens()));

    // Sealed under another install's key: absent as well.
    test::TestEnv other;
    QVERIFY(runTask(other.secure->saveAccessToken("theirs")));
    env.store->setString("_ss_access_token", *other.store->getString("_ss_access_token"));
    QVERIFY(!runTask(env.secure->getAccessToken()));
  }

  void hasTokens() {
    test::TestEnv env;
    QVERIFY(!runTask(env.secure->hasTokens()));
    // An empty access token counts as none, even with a refresh token beside it.
    QVERIFY(runTask(env.secure->saveTokens("", "refresh")));
    QVERIFY(!runTask(env.secure->hasTokens()));
    QVERIFY(runTask(env.secure->saveTokens("access", "refresh")));
    QVERIFY(runTask(env.secure->hasTokens()));
    QCOMPARE(runTask(env.secure->getRefreshToken()), std::optional<QString>("refresh"));
  }

  void cachesReadOnlyJsonObjects() {
    test::TestEnv env;
    Json user = {{"id", 7}, {"username", "ivan"}, {"email", "i@example.com"}};
    QVERIFY(runTask(env.secure->saveUserCache(user)));
    QCOMPARE(runTask(env.secure->getUserCache()), std::optional<Json>(user));
    // write() puts raw text into the entry, past the JSON-typed saveKeyCache(). An array is valid
    // JSON but not an object, and the second text does not parse at all; both must read as absent
    // instead of raising an error.
    QVERIFY(runTask(env.secure->write(keys::cachedVpnKey, "[1,2]")));
    QVERIFY(!runTask(env.secure->getKeyCache()));
    QVERIFY(runTask(env.secure->write(keys::cachedVpnKey, "{not json")));
    QVERIFY(!runTask(env.secure->getKeyCache()));
  }

  void clearAllRemovesExactlyTheListedEntriesAndKeys() {
    test::TestEnv env;
    QVERIFY(runTask(env.secure->saveTokens("a", "r")));
    QVERIFY(runTask(env.secure->saveUserCache({{"id", 1}})));
    QVERIFY(runTask(env.secure->saveKeyCache({{"connection_key", "vless://x"}})));
    QVERIFY(runTask(env.secure->saveFallbackState({{"on", true}})));
    // These two entries are not on the clearing list and are read back at the end to show that
    // they survive.
    QVERIFY(runTask(env.secure->writeEntry(keys::windowsMainConnectionKey, "vless://main")));
    QVERIFY(runTask(env.secure->writeEntry(keys::cascadeKeysCache, "{}")));
    for (const QString &k : keys::clearAllKeys)
      env.store->setString(k, "x");
    const QStringList kept = {keys::workingApiDomain, keys::selectedRegion, keys::bypassRu,
                              keys::nativeFallbackActive, keys::cachedRegions};
    for (const QString &k : kept)
      env.store->setString(k, "kept");

    // Not passed through runTask, so the removals must be complete by the time the call returns.
    env.secure->clearTokens();

    for (const QString &name : keys::clearAllEntries)
      QVERIFY2(!env.store->contains("_ss_" + name), qPrintable(name));
    for (const QString &k : keys::clearAllKeys)
      QVERIFY2(!env.store->contains(k), qPrintable(k));
    for (const QString &k : kept)
      QCOMPARE(env.store->getString(k), std::optional<QString>("kept"));
    QCOMPARE(runTask(env.secure->readEntry(keys::windowsMainConnectionKey)),
             std::optional<QString>("vless://main"));
    QCOMPARE(runTask(env.secure->readEntry(keys::cascadeKeysCache)), std::optional<QString>("{}"));
    // The loops above walk the lists themselves and would still pass if a key were dropped from
    // one. The fixed sizes catch that, so a deliberate change to either list needs a new number
    // here.
    QCOMPARE(keys::clearAllKeys.size(), 8);
    QCOMPARE(keys::signOutKeys.size(), 20);
  }

  void namedEntriesFallBackToTheirPlainKeyUntilWrittenOrRemoved() {
    test::TestEnv env;
    // Planted without the "_ss_" prefix: this is the plain key that readEntry() turns to when no
    // sealed entry exists.
    env.store->setString(keys::windowsMainConnectionKey, "vless://plain-old");
    QCOMPARE(runTask(env.secure->readEntry(keys::windowsMainConnectionKey)),
             std::optional<QString>("vless://plain-old"));
    QVERIFY(runTask(env.secure->writeEntry(keys::windowsMainConnectionKey, "vless://new")));
    // Writing also deletes the plain copy; otherwise the old value would stay readable in the
    // store and could return once the sealed entry is gone.
    QVERIFY(!env.store->contains(keys::windowsMainConnectionKey));
    QCOMPARE(runTask(env.secure->readEntry(keys::windowsMainConnectionKey)),
             std::optional<QString>("vless://new"));

    env.store->setString(keys::cascadeKeysCache, "{\"plain\":1}");
    QCOMPARE(runTask(env.secure->readEntry(keys::cascadeKeysCache)),
             std::optional<QString>("{\"plain\":1}"));
    // Removal has to cover the plain key too. If only the sealed entry went, the next read would
    // fall back to the plain value and bring it back.
    env.secure->removeEntry(keys::cascadeKeysCache);
    QVERIFY(!env.store->contains(keys::cascadeKeysCache));
    QVERIFY(!runTask(env.secure->readEntry(keys::cascadeKeysCache)));
  }

  // Only a system without any credential store counts as having none; a store that fails for a
  // while (locked at login, a denied prompt) keeps its key, and nothing is lost: sealed values
  // read absent only meanwhile, and a value that finds no key at all is not stored rather than
  // stored in a reversible form.
  void aKeyOutOfReachForAWhileLosesNothing() {
    using F = KeychainReadFailure;
    QCOMPARE(classifyKeychainReadFailure(QKeychain::NoBackendAvailable), F::noStore);
    QCOMPARE(classifyKeychainReadFailure(QKeychain::NotImplemented), F::noStore);
    for (int e : {QKeychain::AccessDenied, QKeychain::AccessDeniedByUser, QKeychain::OtherError})
      QCOMPARE(classifyKeychainReadFailure(e), F::transient);

    test::TestEnv env;
    FlakyKeys flaky(*env.keys);
    // Shares the environment's store and system but asks the flaky provider for keys. It is
    // declared after env and flaky, so it is destroyed before them.
    SecureStorage secure(*env.store, *env.system, flaky,
                         ScrambleConstants{env.settings.scramblePrefix, env.settings.scrambleSuffix,
                                           env.settings.scrambleFallbackId});
    QVERIFY(runTask(secure.saveTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"))));
    flaky.down = true;
    QVERIFY(!runTask(secure.getAccessToken()));
    // With no key the write reports false and leaves no entry behind, so the caller learns that
    // nothing was kept.
    QVERIFY(!runTask(secure.writeEntry(keys::windowsMainConnectionKey, "vless://meanwhile")));
    QVERIFY(!env.store->contains("_ss_" + keys::windowsMainConnectionKey));
    flaky.down = false;
    // The read that failed during the outage neither deleted nor rewrote the sealed value, so it
    // opens again with the same key.
    QCOMPARE(runTask(secure.getAccessToken()), std::optional<QString>("access-1"));
    QVERIFY(runTask(secure.writeEntry(keys::windowsMainConnectionKey, "vless://later")));
    QVERIFY(env.store->getString("_ss_" + keys::windowsMainConnectionKey)->startsWith("s1:"));
  }

  void noSecretReachesAnyFile() {
    test::TestEnv env;
    const QString token = QStringLiteral("SECRET-TOKEN-5f2c9a");
    QVERIFY(runTask(env.secure->saveTokens(token, token + "-r")));
    QVERIFY(runTask(env.secure->saveKeyCache({{"connection_key", toStd("vless://" + token)}})));
    env.debugLog().write("TOKEN OK for /auth/me");
    env.reopenStore();
    // Shows that the token really was stored; without this, its absence from the files would prove
    // nothing.
    QCOMPARE(runTask(env.secure->getAccessToken()), std::optional<QString>(token));
    const QByteArray everything = env.allFileBytes();
    // Guards the next check, which would pass trivially on empty data.
    QVERIFY(!everything.isEmpty());
    QVERIFY(!everything.contains(token.toUtf8()));
  }
};

QTEST_GUILESS_MAIN(TstSecureStorage)
#include "tst_secure_storage.moc"
