// Damaged and contested files and a credential store that does not answer: the preference store
// never loses a file it could not read, writers in two processes keep each other's values, new
// secrets are never stored in a reversible form, and every file is the user's alone.
#include "core/logging/file_log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/seal_key_provider.h"
#include "support/check.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace lirano;
using namespace std::chrono_literals;
using test::runTask;

namespace {

// Owner, group and others (Qt's "user" bits repeat the owner's for the current user).
const QFile::Permissions kOwnerGroupOther = QFile::Permissions(0x7077);

QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

[[nodiscard]] bool writeAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  VERIFY_OR_FALSE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
  return true;
}

// A credential store answering from a script, each answer after some virtual time.
class ScriptedStore final : public CredentialStore {
public:
  explicit ScriptedStore(Clock &clock) : m_clock(clock) {}
  Status readStatus = Status::notFound;
  Status writeStatus = Status::ok;
  QByteArray held;
  int reads = 0;
  int writes = 0;

  QCoro::Task<Answer> read(QString) override {
    ++reads;
    co_await m_clock.sleep(50ms);
    Answer a;
    a.status = !held.isEmpty() && readStatus == Status::notFound ? Status::ok : readStatus;
    a.data = held;
    co_return a;
  }
  QCoro::Task<Answer> write(QString, QByteArray data) override {
    ++writes;
    co_await m_clock.sleep(50ms);
    if (writeStatus == Status::ok)
      held = data;
    co_return Answer{writeStatus, {}, {}};
  }

private:
  Clock &m_clock;
};

QCoro::Task<bool> saveBoth(SecureStorage &a, SecureStorage &b) {
  // Two values sealed at once, as the first sign-in saves its tokens and profile.
  auto first = a.saveAccessToken(QStringLiteral("access-token-1"));
  auto second = b.saveUserCache(Json{{"id", 7}});
  const bool x = co_await std::move(first);
  const bool y = co_await std::move(second);
  co_return x &&y;
}

} // namespace

class TstHostileStorage : public QObject {
  Q_OBJECT
private slots:
  // The file exists but cannot be read at start (held by a sync tool, an antivirus): nothing is
  // written over it; once it can be read, its values and the changes made meanwhile are kept.
  void unreadableFileIsNeverReplaced() {
    test::TestEnv env;
    const QString path = env.paths.preferencesFile();
    QVERIFY(writeAll(path, R"({"_ss_access_token":"s1:kept","bypass_ru":false})"));
    const QString held = path + QStringLiteral(".held");
    QVERIFY(QFile::rename(path, held));
    QVERIFY(QDir().mkpath(path)); // there, but not readable as a file

    PreferenceStore store(path);
    QVERIFY(store.isUnreadable());
    QVERIFY(!store.setString(keys::selectedRegion, QStringLiteral("de")));
    QCOMPARE(store.getString(keys::selectedRegion), QStringLiteral("de")); // in memory

    QVERIFY(QDir(path).removeRecursively());
    QVERIFY(QFile::rename(held, path)); // readable again
    QCOMPARE(store.getString(QStringLiteral("_ss_access_token")), QStringLiteral("s1:kept"));
    QVERIFY(store.setBool(keys::adBlocking, true));
    QVERIFY(store.flush());
    PreferenceStore after(path);
    QCOMPARE(after.getString(QStringLiteral("_ss_access_token")), QStringLiteral("s1:kept"));
    QCOMPARE(after.getBool(keys::bypassRu), false);
    QCOMPARE(after.getString(keys::selectedRegion), QStringLiteral("de"));
    QCOMPARE(after.getBool(keys::adBlocking), true);
    QVERIFY(QDir(env.paths.appDataDir).entryList({QStringLiteral("*.corrupt-*")}).isEmpty());
  }

  // Two processes over one file (here two store objects, as each process has its own): each
  // write lands on the other's latest values, and a read sees what the other wrote (once its
  // background write is in the file).
  void twoWritersKeepEachOthersValues() {
    test::TestEnv env;
    PreferenceStore program(env.paths.preferencesFile());
    PreferenceStore cli(env.paths.preferencesFile());
    QVERIFY(program.setString(QStringLiteral("_ss_refresh_token"), QStringLiteral("old")));
    QVERIFY(program.flush());
    QCOMPARE(cli.getString(QStringLiteral("_ss_refresh_token")), QStringLiteral("old"));
    QVERIFY(cli.setString(QStringLiteral("_ss_refresh_token"), QStringLiteral("rotated")));
    QVERIFY(cli.flush());
    QCOMPARE(program.getString(QStringLiteral("_ss_refresh_token")), QStringLiteral("rotated"));
    QVERIFY(program.setString(keys::selectedRegion, QStringLiteral("nl")));
    QVERIFY(program.flush());
    PreferenceStore fresh(env.paths.preferencesFile());
    QCOMPARE(fresh.getString(QStringLiteral("_ss_refresh_token")), QStringLiteral("rotated"));
    QCOMPARE(fresh.getString(keys::selectedRegion), QStringLiteral("nl"));
  }

  // Mended: the file moved aside is the owner's alone (0600), whatever mode the damaged file had.
  void corruptFileIsStillMovedAside() {
    test::TestEnv env;
    QVERIFY(writeAll(env.paths.preferencesFile(), "{not json"));
    QVERIFY(QFile::setPermissions(env.paths.preferencesFile(), QFile::Permissions(0x6644)));
    PreferenceStore store(env.paths.preferencesFile());
    QVERIFY(!store.isUnreadable());
    const QStringList aside =
        QDir(env.paths.appDataDir).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
#ifndef Q_OS_WIN
    QCOMPARE(QFile::permissions(env.paths.appDataDir + u'/' + aside.first()) & kOwnerGroupOther,
             QFile::ReadOwner | QFile::WriteOwner);
#endif
    QVERIFY(store.setBool(keys::bypassRu, true));
  }

  void everyFileIsTheUsersAlone() {
#ifdef Q_OS_WIN
    QSKIP("the per-user folder's access list does this on Windows");
#endif
    test::TestEnv env;
    env.paths.ensureFolders();
    QVERIFY(runTask(env.secure->saveTokens(QStringLiteral("a"), QStringLiteral("r"))));
    FileLog(env.paths.debugLogFile(), FileLog::Stamp::Micro).write(QStringLiteral("line"));
    QVERIFY(env.store->flush());
    const auto owner = QFile::ReadOwner | QFile::WriteOwner;
    QCOMPARE(QFile::permissions(env.paths.appDataDir) & kOwnerGroupOther,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &file : {env.paths.preferencesFile(), env.paths.debugLogFile(),
                                env.paths.appDataDir + QStringLiteral("/seal.key")})
      QCOMPARE(QFile::permissions(file) & kOwnerGroupOther, owner);
  }

  // A credential store that fails every time (as QtKeychain without a secret service): new
  // secrets are sealed with the key file and tagged; they still open once the store answers,
  // and nothing is ever stored in the reversible older form.
  void storeThatDoesNotAnswerNeverGivesAReversibleSecret() {
    test::TestEnv env;
    auto scripted = std::make_unique<ScriptedStore>(env.clock);
    ScriptedStore *store = scripted.get();
    store->readStatus = CredentialStore::Status::failed;
    const QString keyFile = env.paths.appDataDir + QStringLiteral("/stand-in.key");
    KeychainKeyProvider keys(std::move(scripted), keyFile);
    SecureStorage secure(*env.store, *env.system, keys,
                         ScrambleConstants{env.settings.scramblePrefix, env.settings.scrambleSuffix,
                                           env.settings.scrambleFallbackId});
    QVERIFY(runTask(secure.saveAccessToken(QStringLiteral("access-token-1")), &env.clock));
    const QString stored = *env.store->getString(QStringLiteral("_ss_access_token"));
    QVERIFY(stored.startsWith(QStringLiteral("s1f:")));
    QVERIFY(env.store->flush());
    QVERIFY(!readAll(env.paths.preferencesFile()).contains("access-token-1"));
#ifndef Q_OS_WIN // the per-user folder's access list guards it on Windows
    QCOMPARE(QFile::permissions(keyFile) & kOwnerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
#endif

    store->readStatus = CredentialStore::Status::notFound; // the store is back
    QCOMPARE(runTask(secure.getAccessToken(), &env.clock), QStringLiteral("access-token-1"));
    QVERIFY(runTask(secure.saveRefreshToken(QStringLiteral("refresh-token-1")), &env.clock));
    QVERIFY(env.store->getString(QStringLiteral("_ss_refresh_token"))->startsWith("s1:"));
    QCOMPARE(runTask(secure.getAccessToken(), &env.clock), QStringLiteral("access-token-1"));
    QCOMPARE(runTask(secure.getRefreshToken(), &env.clock), QStringLiteral("refresh-token-1"));
  }

  // Two values sealed at once on a first run share one key: one key goes to the store, and both
  // values open afterwards, also in a later run.
  void firstUseOfTheKeyIsSingleFlight() {
    test::TestEnv env;
    auto scripted = std::make_unique<ScriptedStore>(env.clock);
    ScriptedStore *store = scripted.get();
    const QString keyFile = env.paths.appDataDir + QStringLiteral("/stand-in.key");
    KeychainKeyProvider keys(std::move(scripted), keyFile);
    SecureStorage secure(*env.store, *env.system, keys,
                         ScrambleConstants{env.settings.scramblePrefix, env.settings.scrambleSuffix,
                                           env.settings.scrambleFallbackId});
    QVERIFY(runTask(saveBoth(secure, secure), &env.clock));
    QCOMPARE(store->writes, 1);

    // A later run reads the key the store holds.
    auto again = std::make_unique<ScriptedStore>(env.clock);
    again->held = store->held;
    KeychainKeyProvider laterKeys(std::move(again), keyFile);
    SecureStorage later(*env.store, *env.system, laterKeys,
                        ScrambleConstants{env.settings.scramblePrefix, env.settings.scrambleSuffix,
                                          env.settings.scrambleFallbackId});
    QCOMPARE(runTask(later.getAccessToken(), &env.clock), QStringLiteral("access-token-1"));
    QVERIFY(runTask(later.getUserCache(), &env.clock) == std::optional<Json>(Json{{"id", 7}}));
  }
};

QTEST_GUILESS_MAIN(TstHostileStorage)
#include "tst_hostile_storage.moc"
