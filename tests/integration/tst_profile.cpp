// The profile screen's controller against the reference backend: the password checks before
// any request, the name change, the referral data with its per-user cache, the foreground
// reload and sign-out. The session controller's operations are recorded stand-ins here; the
// real ones are driven end to end in tests/ui/tst_profile_wiring.cpp.
#include "core/storage/pref_keys.h"
#include "features/subscription/profile_notifier.h"
#include "session_fixture.h"
#include "support/probes.h"

#include <QSignalSpy>
#include <QtTest>

using namespace lirano;

namespace {

const QString referralPath = QStringLiteral("/referrals/my");

struct ProfileFixture : test::SessionFixture {
  int userId = -1;
  std::optional<User> user;
  QStringList calls; // "updateProfile Пётр", "changePassword old/new", "logout", "copy —"
  std::optional<QString> accountAnswer; // what updateProfile and changePassword give back
  std::unique_ptr<ProfileNotifier> profile;

  ProfileFixture() {
    userId = signedInUser();
    User u;
    u.id = userId;
    u.username = QStringLiteral("ivan");
    u.name = QStringLiteral("Иван");
    user = u;
  }

  ProfileNotifier &make() {
    profile = std::make_unique<ProfileNotifier>(
        ProfileDeps{*api, *env.store, env.clock, [this] { return user; },
                    [this](QString name) -> QCoro::Task<std::optional<QString>> {
                      calls << QStringLiteral("updateProfile ") + name;
                      co_return accountAnswer;
                    },
                    [this](QString current, QString next) -> QCoro::Task<std::optional<QString>> {
                      calls << QStringLiteral("changePassword %1/%2").arg(current, next);
                      co_return accountAnswer;
                    },
                    [this]() -> QCoro::Task<> {
                      calls << QStringLiteral("logout");
                      co_return;
                    },
                    [this](const QString &text) { calls << QStringLiteral("copy ") + text; }});
    return *profile;
  }
  QString cacheKey() const { return QStringLiteral("referral_data_cache_%1").arg(userId); }
  bool loadsDone() {
    return test::waitUntil([this] { return !profile->referralLoadRunning(); });
  }
};

using Messages = QList<std::pair<QString, bool>>;
Messages messages(const QSignalSpy &spy) {
  Messages out;
  for (const QList<QVariant> &args : spy)
    out.append({args[0].toString(), args[1].toBool()});
  return out;
}

} // namespace

class TestProfile : public QObject {
  Q_OBJECT

private slots:
  // The three checks run in order before any request; only inputs that pass all three are
  // handed on, current password first.
  void passwordChecks_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("refusal"); // empty: the change is asked for
    // clang-format off
    QTest::newRow("current empty") << "" << "newpass12" << "newpass12" << "Заполните все поля";
    QTest::newRow("repeat empty") << "oldpass1" << "newpass12" << "" << "Заполните все поля";
    QTest::newRow("all empty, short too") << "" << "" << "" << "Заполните все поля";
    QTest::newRow("7 characters") << "oldpass1"
                                  << "1234567"
                                  << "1234567"
                                  << "Новый пароль должен быть не менее 8 символов";
    QTest::newRow("short before mismatch") << "oldpass1"
                                           << "1234567"
                                           << "7654321"
                                           << "Новый пароль должен быть не менее 8 символов";
    // Seven letters outside the basic plane are fourteen UTF-16 units but seven characters.
    QTest::newRow("7 wide characters")
        << "oldpass1" << QString::fromUtf8("😀😀😀😀😀😀😀") << QString::fromUtf8("😀😀😀😀😀😀😀")
        << "Новый пароль должен быть не менее 8 символов";
    QTest::newRow("mismatch") << "oldpass1" << "newpass12" << "newpass13" << "Пароли не совпадают";
    QTest::newRow("exactly 8") << "oldpass1" << "12345678" << "12345678" << "";
    // Spaces are content: a field of spaces is not empty.
    QTest::newRow("spaces count") << "   " << "        " << "        " << "";
    // clang-format on
  }
  void passwordChecks() {
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, repeat);
    QFETCH(QString, refusal);
    ProfileFixture f;
    ProfileNotifier &p = f.make();
    QVERIFY(f.loadsDone());
    QSignalSpy said(&p, &ProfileNotifier::message);
    QSignalSpy cleared(&p, &ProfileNotifier::passwordFieldsCleared);
    f.server.clearRequestLog();

    f.run(p.changePassword(current, next, repeat));
    if (refusal.isEmpty()) {
      QCOMPARE(f.calls, QStringList{QStringLiteral("changePassword %1/%2").arg(current, next)});
      QCOMPARE(messages(said), (Messages{{"Пароль изменён", false}}));
      QCOMPARE(cleared.size(), 1);
    } else {
      QVERIFY(f.calls.isEmpty());
      QCOMPARE(messages(said), (Messages{{refusal, true}}));
      QCOMPARE(cleared.size(), 0);
    }
    QVERIFY(f.server.requestLog().isEmpty());
    QVERIFY(!p.state().changingPassword);
  }

  // A refusal comes back as the session controller's text in red; the fields stay. While the
  // change runs, the button is busy and a second press does nothing.
  void passwordRefusalKeepsFields() {
    ProfileFixture f;
    ProfileNotifier &p = f.make();
    f.accountAnswer = QStringLiteral("Неверный текущий пароль");
    QSignalSpy said(&p, &ProfileNotifier::message);
    QSignalSpy cleared(&p, &ProfileNotifier::passwordFieldsCleared);
    QList<bool> busy;
    connect(&p, &NotifierBase::changed, [&] { busy << p.state().changingPassword; });

    f.run(p.changePassword("wrong", "newpass12", "newpass12"));
    QCOMPARE(messages(said), (Messages{{"Неверный текущий пароль", true}}));
    QCOMPARE(cleared.size(), 0);
    QVERIFY(busy.contains(true));
    QVERIFY(!p.state().changingPassword);
  }

  void nameIsTrimmedAndSpacesDoNothing() {
    ProfileFixture f;
    ProfileNotifier &p = f.make();
    QCOMPARE(p.initialName(), QStringLiteral("Иван"));
    QSignalSpy said(&p, &ProfileNotifier::message);

    f.run(p.saveName(QStringLiteral("   \t ")));
    QVERIFY(f.calls.isEmpty());
    QVERIFY(said.isEmpty());
    QVERIFY(!p.state().savingName);

    f.run(p.saveName(QStringLiteral("  Пётр Иванов ")));
    QCOMPARE(f.calls, QStringList{"updateProfile Пётр Иванов"});
    QCOMPARE(messages(said), (Messages{{"Имя обновлено", false}}));

    f.accountAnswer = QStringLiteral("Имя: Не более 64 символов");
    f.run(p.saveName(QStringLiteral("x")));
    QCOMPARE(messages(said).last(),
             std::make_pair(QStringLiteral("Имя: Не более 64 символов"), true));
    QVERIFY(!p.state().savingName);
  }

  // No cache: the spinner, then the error with nothing else; "Повторить" brings the data and
  // writes this user's cache.
  void firstLoadErrorThenRetry() {
    ProfileFixture f;
    f.server.failNext(referralPath, 1, 500);
    ProfileNotifier &p = f.make();
    p.start();
    QVERIFY(p.state().referralLoading);
    QVERIFY(!p.state().referralData);
    QVERIFY(f.loadsDone());
    QCOMPARE(p.state().referralError, std::optional<QString>("Не удалось загрузить данные"));
    QVERIFY(!p.state().referralLoading);
    QVERIFY(!f.env.store->contains(f.cacheKey()));

    QList<std::pair<bool, bool>> seen; // (loading, error) on each change
    connect(&p, &NotifierBase::changed, [&] {
      seen.append({p.state().referralLoading, p.state().referralError.has_value()});
    });
    f.run(p.reloadReferral());
    QCOMPARE(seen.first(), std::make_pair(true, false)); // the spinner replaces the error
    QVERIFY(!p.state().referralError && !p.state().referralLoading);
    QVERIFY(p.state().referralData);
    const QString code =
        QString::fromStdString(p.state().referralData->at("referral_code").get<std::string>());
    QVERIFY(!code.isEmpty());
    const Json cached = Json::parse(f.env.store->getString(f.cacheKey())->toStdString());
    // As text: Qt Test's printer probes json's conversions, which on Windows reach the
    // incomplete MSG type of QDebug's Windows overloads and do not compile.
    QCOMPARE(QString::fromStdString(cached.dump()),
             QString::fromStdString(p.state().referralData->dump()));
  }

  // With this user's cache, the figures are there before any answer, without a spinner; a
  // failed refresh leaves them and says nothing. Another user's cache is not this user's.
  void cacheShownAtOnceAndKeptOnFailure() {
    ProfileFixture f;
    f.env.store->setString(
        f.cacheKey(),
        QStringLiteral(
            R"({"referral_code":"CACHED1","completed_count":2,"discount_percent":6,"referrals":[]})"));
    f.env.store->setString(keys::referralDataCache(QStringLiteral("anon")),
                           QStringLiteral(R"({"referral_code":"ANON"})"));
    f.server.failNext(referralPath, 1, 503);
    ProfileNotifier &p = f.make();
    QCOMPARE(TestProbe<ProfileNotifier>::referralCacheKey(p), f.cacheKey());
    QList<bool> loading;
    connect(&p, &NotifierBase::changed, [&] { loading << p.state().referralLoading; });

    p.start();
    QVERIFY(!p.state().referralLoading);
    QCOMPARE(ReferralView::of(*p.state().referralData).code, QStringLiteral("CACHED1"));
    QVERIFY(f.loadsDone());
    QCOMPARE(f.server.requestCount(referralPath), 1);
    QVERIFY(!loading.contains(true));
    QVERIFY(!p.state().referralError);
    QCOMPARE(ReferralView::of(*p.state().referralData).completedCount, 2);

    // Without a user the key is "anon".
    f.user.reset();
    QCOMPARE(TestProbe<ProfileNotifier>::referralCacheKey(p),
             QStringLiteral("referral_data_cache_anon"));
  }

  void unreadableCacheIsIgnored_data() {
    QTest::addColumn<QString>("cached");
    QTest::newRow("empty") << "";
    QTest::newRow("not json") << "{referral";
    QTest::newRow("a list") << "[1, 2]";
  }
  void unreadableCacheIsIgnored() {
    QFETCH(QString, cached);
    ProfileFixture f;
    f.env.store->setString(f.cacheKey(), cached);
    f.server.setLatency(referralPath, 200);
    ProfileNotifier &p = f.make();
    p.start();
    QVERIFY(p.state().referralLoading);
    QVERIFY(!p.state().referralData);
    QVERIFY(f.loadsDone());
    QVERIFY(p.state().referralData);
  }

  // The code box copies what it shows: "—" when the answer has no code.
  void copyShownCode() {
    ProfileFixture f;
    f.env.store->setString(f.cacheKey(), QStringLiteral(R"({"completed_count":0})"));
    f.server.setLatency(referralPath, 300);
    ProfileNotifier &p = f.make();
    QSignalSpy said(&p, &ProfileNotifier::message);
    p.start();
    p.copyCode();
    QCOMPARE(f.calls, QStringList{"copy —"});
    QCOMPARE(messages(said), (Messages{{"Код скопирован", false}}));

    QVERIFY(f.loadsDone());
    p.copyCode();
    const QString code =
        QString::fromStdString(p.state().referralData->at("referral_code").get<std::string>());
    QCOMPARE(f.calls.last(), QStringLiteral("copy ") + code);
  }

  // Each return to the foreground asks again; one that comes while a load runs joins it.
  void foregroundReloads() {
    ProfileFixture f;
    ProfileNotifier &p = f.make();
    p.start();
    QVERIFY(f.loadsDone());
    QCOMPARE(f.server.requestCount(referralPath), 1);

    f.server.setLatency(referralPath, 200);
    p.resumed();
    QVERIFY(p.referralLoadRunning());
    p.resumed();
    QVERIFY(f.loadsDone());
    QCOMPARE(f.server.requestCount(referralPath), 2);
    p.resumed();
    QVERIFY(f.loadsDone());
    QCOMPARE(f.server.requestCount(referralPath), 3);
  }

  // The screen going away while a request runs ends everything quietly.
  void screenGoneDuringWork() {
    ProfileFixture f;
    f.server.setLatency(referralPath, 200);
    ProfileNotifier &p = f.make();
    p.start();
    auto save = p.saveName(QStringLiteral("Пётр"));
    f.profile.reset();
    QVERIFY(test::waitUntil([&] { return f.server.requestCount(referralPath) == 1; }));
    QTest::qWait(300);
    QVERIFY(!f.env.store->contains(f.cacheKey()));
  }

  void logoutRunsOnce() {
    ProfileFixture f;
    ProfileNotifier &p = f.make();
    QVERIFY(!p.state().loggingOut);
    f.run(p.logout());
    QVERIFY(p.state().loggingOut);
    f.run(p.logout());
    QCOMPARE(f.calls, QStringList{"logout"});
  }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
