#include "core/storage/pref_keys.h"
#include "features/auth/auth_notifier.h"
#include "session_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace lirano;
using namespace std::chrono_literals;

namespace {

struct AuthFixture : test::SessionFixture {
  std::unique_ptr<AuthNotifier> auth;
  QList<AuthStatus> seen; // every status the controller went through

  AuthNotifier &make() {
    auth = std::make_unique<AuthNotifier>(
        AuthDeps{*api, *env.secure, *env.store, fingerprint, env.clock, env.debugLog()});
    QObject::connect(auth.get(), &NotifierBase::changed, auth.get(),
                     [this] { seen << auth->state().status; });
    return *auth;
  }
  const AuthState &state() const { return auth->state(); }
  void cacheUser(const Json &user) { run(env.secure->saveUserCache(user)); }
};

} // namespace

class TestAuth : public QObject {
  Q_OBJECT

private slots:
  void noTokensSignsOutWithoutAsking() {
    AuthFixture f;
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
    QCOMPARE(f.server.requestLog().size(), 0);
  }

  // Cached profile: signed in at once, then the server's answer replaces it.
  void cachedUserThenServerSuccess() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.bindThisComputer();
    f.cacheUser(Json{{"id", id}, {"username", "ivan"}, {"email", "old@example.org"}});
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.seen.first(), AuthStatus::authenticated);
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QVERIFY(f.state().hasDevice);
    QCOMPARE(f.state().user->email, QStringLiteral("ivan@example.org"));
    // Both copies of the profile are the server's.
    const auto cached = f.run(f.env.secure->getUserCache());
    QCOMPARE(cached->at("email").get<std::string>(), std::string("ivan@example.org"));
    const auto forNotices = parseJson(*f.env.store->getString(keys::cachedUserForNotifications));
    QCOMPARE(forNotices->at("id").get<int>(), id);
    // The start-up bundle is handed over once.
    const auto bundle = f.auth->consumeStartupData();
    QVERIFY(bundle && bundle->contains("support_unread"));
    QVERIFY(!f.auth->consumeStartupData());
    QVERIFY(f.debugLogText().contains(QStringLiteral("AUTH: hasDevice=true (deviceId=") +
                                      f.myDeviceId() + u')'));
  }

  void cachedUserAndServerDownStaysSignedIn() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.cacheUser(Json{{"id", id}, {"username", "ivan"}, {"email", "ivan@example.org"}});
    f.server.failNext(QStringLiteral("/app/startup"), 1, 500);
    f.server.failNext(QStringLiteral("/auth/me"), 1, 503);
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QCOMPARE(f.state().user->username, QStringLiteral("ivan"));
    QVERIFY(f.run(f.env.secure->hasTokens()));
    QVERIFY(!f.auth->consumeStartupData());
  }

  // Mended: a refresh the backend refuses ends the session whatever is shown (the cached
  // profile of the start-up check, or a session in use): the sign-out's clean-up runs and the
  // sign-in screen says why.
  void refusedRefreshEndsTheSession_data() {
    QTest::addColumn<bool>("duringCheck"); // else: a later request of a checked session
    QTest::newRow("session check on the cached profile") << true;
    QTest::newRow("later request") << false;
  }
  void refusedRefreshEndsTheSession() {
    QFETCH(bool, duringCheck);
    AuthFixture f;
    const int id = f.signedInUser();
    f.bindThisComputer();
    f.cacheUser(Json{{"id", id}, {"username", "ivan"}, {"email", "ivan@example.org"}});
    f.make();
    int hookRuns = 0;
    f.auth->setOnLogout([&hookRuns]() -> QCoro::Task<> {
      ++hookRuns;
      co_return;
    });
    if (!duringCheck) {
      f.run(f.auth->checkAuth());
      QCOMPARE(f.state().status, AuthStatus::authenticated);
    }
    f.server.expireAccessTokens();
    f.server.failNext(QStringLiteral("/auth/refresh"), 1, 401);
    if (duringCheck)
      f.run(f.auth->checkAuth());
    else
      f.run(f.auth->refreshProfile());
    f.run(f.env.clock.sleep(10s)); // the sign-out's steps end
    QCOMPARE(f.state().status, AuthStatus::error);
    QCOMPARE(f.state().error, std::optional<QString>(AuthNotifier::sessionExpiredText));
    QVERIFY(!f.state().user);
    QCOMPARE(hookRuns, 1);
    QVERIFY(!f.run(f.env.secure->hasTokens()));
    QVERIFY(!f.run(f.env.secure->getUserCache()));
    QVERIFY(f.debugLogText().contains(
        QStringLiteral("AUTH: session refused by the backend, signing out")));
  }

  void noCachedUserAndServerDownSignsOut() {
    AuthFixture f;
    f.signedInUser();
    f.env.store->setString(keys::cachedPlans, QStringLiteral("[]"));
    f.server.failNext(QStringLiteral("/app/startup"), 1, 500);
    f.server.failNext(QStringLiteral("/auth/me"), 1, 500);
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.seen, QList<AuthStatus>({AuthStatus::loading, AuthStatus::unauthenticated}));
    QVERIFY(!f.run(f.env.secure->hasTokens()));
    QVERIFY(!f.env.store->contains(keys::cachedPlans));
  }

  void unreadableCachedUserSignsOut() {
    AuthFixture f;
    f.signedInUser();
    f.cacheUser(Json{{"id", "not a number"}});
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
    QVERIFY(f.server.requestCount(QStringLiteral("/app/startup")) == 0);
  }

  void activeSubscriptionWithoutThisDeviceNeedsSetup() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.activeSubscription(id);
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::needsSetup);
    QVERIFY(!f.state().hasDevice);
    QVERIFY(f.debugLogText().contains(
        QStringLiteral("AUTH: Devices on server: [], myDeviceId=%1, match=false")
            .arg(f.myDeviceId())));

    // Inactive subscription: signed in without a device.
    f.server.setSubscription(id, QString(), QDateTime());
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QVERIFY(!f.state().hasDevice);
  }

  // The device list fails while the key cache is empty: the binding counts as known.
  void failingDeviceListCountsAsBound() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.activeSubscription(id);
    f.server.failNext(QStringLiteral("/app/startup"), 1, 500); // profile path: no devices
    f.server.failNext(QStringLiteral("/vpn-keys/devices"), 1, 500);
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QVERIFY(f.state().hasDevice);
    QCOMPARE(f.server.requestCount(QStringLiteral("/vpn-keys/devices")), 1);
  }

  void cachedKeyCountsAsBoundWithoutAsking() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.activeSubscription(id);
    f.run(f.env.secure->saveKeyCache(Json{{"connection_key", "vless://cached"}}));
    f.server.failNext(QStringLiteral("/app/startup"), 1, 500);
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QVERIFY(f.state().hasDevice);
    QCOMPARE(f.server.requestCount(QStringLiteral("/vpn-keys/devices")), 0);
  }

  void loginOutcomes() {
    AuthFixture f;
    const int id = f.server.createUser(QStringLiteral("olga"), QStringLiteral("password123"),
                                       QStringLiteral("olga@example.org"));
    f.activeSubscription(id);
    f.env.store->setString(keys::fcmToken, QStringLiteral("push-token"));
    f.make();

    f.run(f.auth->login(QStringLiteral("olga"), QStringLiteral("wrong-password")));
    QCOMPARE(f.seen, QList<AuthStatus>({AuthStatus::loading, AuthStatus::error}));
    QCOMPARE(f.state().error, std::optional<QString>(QStringLiteral("Неверный логин или пароль")));

    f.run(f.auth->login(QStringLiteral("olga"), QStringLiteral("password123")));
    QCOMPARE(f.state().status, AuthStatus::needsSetup);
    QVERIFY(!f.state().error);
    QVERIFY(f.run(f.env.secure->hasTokens()));
    QVERIFY(f.env.store->contains(keys::cachedUserForNotifications));
    QVERIFY(!f.auth->consumeStartupData()); // sign-in keeps no bundle
    QVERIFY(test::waitUntil(
        [&] { return f.server.requestCount(QStringLiteral("/auth/fcm-token")) == 1; }));

    f.server.failNext(QStringLiteral("/auth/login"), 1, 500);
    f.run(f.auth->login(QStringLiteral("olga"), QStringLiteral("password123")));
    QCOMPARE(f.state().status, AuthStatus::error);
    QCOMPARE(f.state().error,
             std::optional<QString>(QStringLiteral("Ошибка подключения к сервису")));

    // No backend answers at all (both endpoints refuse the connection).
    const QString refused = QStringLiteral("http://127.0.0.1:1");
    DomainManager nowhere(*f.env.store, f.env.clock, refused, refused);
    ApiClient offline(ApiContext{nowhere, *f.env.secure, f.env.clock, f.env.debugLog(), refused});
    AuthNotifier offlineAuth(AuthDeps{offline, *f.env.secure, *f.env.store, f.fingerprint,
                                      f.env.clock, f.env.debugLog()});
    f.run(offlineAuth.login(QStringLiteral("olga"), QStringLiteral("password123")));
    QCOMPARE(offlineAuth.state().status, AuthStatus::error);
    QCOMPARE(offlineAuth.state().error,
             std::optional<QString>(QStringLiteral("Нет подключения к серверу")));

    // Neither the password nor a token reaches a log or a file in clear text.
    const QByteArray files = f.env.allFileBytes();
    QVERIFY(!files.contains("password123"));
    QVERIFY(!files.contains(f.run(f.env.secure->getAccessToken())->toUtf8()));
  }

  void registrationFlags() {
    AuthFixture f;
    f.make();
    // First account on this computer: trial plan; with a referral code.
    const int referrer = f.server.createUser(QStringLiteral("anna"), QStringLiteral("password123"),
                                             QStringLiteral("anna@example.org"));
    f.run(f.env.secure->saveTokens(f.server.issueAccessToken(referrer), QStringLiteral("r")));
    const QString code =
        fromStd(f.run(f.api->getMyReferral()).at("referral_code").get<std::string>());
    f.env.secure->clearAll();

    QVERIFY(f.run(f.auth->registerAccount(QStringLiteral("boris"), QStringLiteral("Борис"),
                                          QStringLiteral("boris@example.org"),
                                          QStringLiteral("password123"), code)));
    QCOMPARE(f.state().status, AuthStatus::registered);
    QVERIFY(f.state().referralActivated);
    QVERIFY(f.state().trialActivated);
    QVERIFY(!f.run(f.env.secure->hasTokens())); // the user signs in afterwards

    // Same computer again, no code: no second trial.
    QVERIFY(f.run(f.auth->registerAccount(QStringLiteral("vera"), QString(),
                                          QStringLiteral("vera@example.org"),
                                          QStringLiteral("password123"))));
    QCOMPARE(f.state().status, AuthStatus::registered);
    QVERIFY(!f.state().referralActivated);
    QVERIFY(!f.state().trialActivated);

    // Taken name and a bad e-mail come back in Russian.
    QVERIFY(!f.run(f.auth->registerAccount(QStringLiteral("vera"), QString(),
                                           QStringLiteral("v2@example.org"),
                                           QStringLiteral("password123"))));
    QCOMPARE(f.state().error,
             std::optional<QString>(QStringLiteral("Пользователь с таким логином уже существует")));
    QVERIFY(!f.run(f.auth->registerAccount(QStringLiteral("gleb"), QString(),
                                           QStringLiteral("vera@example.org"),
                                           QStringLiteral("password123"))));
    QCOMPARE(f.state().error,
             std::optional<QString>(QStringLiteral("Этот email уже зарегистрирован")));
    QVERIFY(!f.run(f.auth->registerAccount(QStringLiteral("gleb"), QString(),
                                           QStringLiteral("not-an-email"),
                                           QStringLiteral("password123"))));
    QVERIFY(f.state().error->startsWith(QStringLiteral("Email: ")));

    f.run(f.auth->forceUnauthenticated());
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
  }

  // A hook that hangs costs three seconds; nothing of the session stays behind.
  void logoutWithinLimitsLeavesNoSessionKeys() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.activeSubscription(id);
    f.bindThisComputer();
    f.make();
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    for (const QString &key : keys::signOutKeys)
      f.env.store->setString(key, QStringLiteral("x"));
    for (const QString &key : keys::clearAllKeys)
      f.env.store->setString(key, QStringLiteral("x"));
    f.run(f.env.secure->saveKeyCache(Json{{"connection_key", "vless://k"}}));
    f.env.store->setString(keys::selectedRegion, QStringLiteral("nl"));
    f.env.store->setBool(keys::bypassRu, false);

    bool hookEnded = false;
    f.auth->setOnLogout([&]() -> QCoro::Task<> {
      co_await f.env.clock.sleep(1h);
      hookEnded = true;
    });
    const qint64 start = f.env.clock.monotonicMs();
    f.run(f.auth->logout());
    QCOMPARE(f.env.clock.monotonicMs() - start, qint64(3000));
    QVERIFY(!hookEnded);
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
    QVERIFY(!f.state().user);
    for (const QString &key : keys::signOutKeys)
      QVERIFY2(!f.env.store->contains(key), qPrintable(key));
    for (const QString &key : keys::clearAllKeys)
      QVERIFY2(!f.env.store->contains(key), qPrintable(key));
    for (const QString &name : keys::clearAllEntries)
      QVERIFY2(!f.env.store->contains(SecureStorage::storedKey(name)), qPrintable(name));
    QCOMPARE(f.env.store->getString(keys::selectedRegion), std::optional(QStringLiteral("nl")));
    QCOMPARE(f.env.store->getBool(keys::bypassRu), std::optional(false));
    // The hook goes on in the background and ends on its own.
    f.env.clock.advance(1h);
    QVERIFY(hookEnded);
  }

  void failingHookDoesNotStopLogout() {
    AuthFixture f;
    f.signedInUser();
    f.make();
    f.auth->setOnLogout([]() -> QCoro::Task<> {
      throw std::runtime_error("hook failed");
      co_return;
    });
    f.run(f.auth->logout());
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
    QVERIFY(!f.run(f.env.secure->hasTokens()));
    QVERIFY(
        f.debugLogText().contains(QStringLiteral("AUTH: the sign-out hook failed: hook failed")));
  }

  // A profile answer that arrives after sign-out stores nothing and changes nothing.
  void profileAfterLogoutIsDropped() {
    AuthFixture f;
    f.signedInUser();
    f.make();
    f.server.setLatency(QStringLiteral("/auth/me"), 150);
    auto refresh = f.auth->refreshProfile();
    f.run(f.auth->logout());
    f.run(std::move(refresh));
    QCOMPARE(f.server.requestCount(QStringLiteral("/auth/me")), 1);
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
    QVERIFY(!f.state().user);
    QVERIFY(!f.run(f.env.secure->getUserCache()));
    QVERIFY(!f.env.store->contains(keys::cachedUserForNotifications));

    // The same for the session check's bundle.
    f.signedInUser(QStringLiteral("petr"));
    f.server.setLatency(QStringLiteral("/app/startup"), 150);
    auto check = f.auth->checkAuth();
    f.run(f.auth->logout());
    f.run(std::move(check));
    QCOMPARE(f.state().status, AuthStatus::unauthenticated);
    QVERIFY(!f.run(f.env.secure->getUserCache()));
    QVERIFY(!f.auth->consumeStartupData());
  }

  void profileOperations() {
    AuthFixture f;
    f.signedInUser();
    f.make();
    f.run(f.auth->checkAuth());
    const QString forNoticesBefore = *f.env.store->getString(keys::cachedUserForNotifications);

    QCOMPARE(f.run(f.auth->updateProfile(QStringLiteral("Иван Петров"))), std::nullopt);
    QCOMPARE(f.state().user->name, QStringLiteral("Иван Петров"));
    QCOMPARE(f.run(f.env.secure->getUserCache())->at("name").get<std::string>(),
             std::string("Иван Петров"));
    QCOMPARE(*f.env.store->getString(keys::cachedUserForNotifications), forNoticesBefore);

    const auto oldToken = f.run(f.env.secure->getAccessToken());
    QCOMPARE(
        f.run(f.auth->changePassword(QStringLiteral("wrong-one"), QStringLiteral("newpass123"))),
        std::optional<QString>(QStringLiteral("Неверный текущий пароль")));
    QCOMPARE(f.run(f.auth->changePassword(QStringLiteral("password123"), QStringLiteral("short"))),
             std::optional<QString>(QStringLiteral("new_password: Не менее 8 символов")));
    QCOMPARE(
        f.run(f.auth->changePassword(QStringLiteral("password123"), QStringLiteral("newpass123"))),
        std::nullopt);
    QVERIFY(f.run(f.env.secure->getAccessToken()) != oldToken);

    f.server.failNext(QStringLiteral("/auth/me"), 1, 500);
    QCOMPARE(f.run(f.auth->updateProfile(QStringLiteral("X"))),
             std::optional<QString>(QStringLiteral("Ошибка подключения к сервису")));
    QCOMPARE(f.state().user->name, QStringLiteral("Иван Петров"));

    // refreshProfile keeps the status and swallows failures.
    const AuthStatus before = f.state().status;
    f.server.failNext(QStringLiteral("/auth/me"), 1, 500);
    f.run(f.auth->refreshProfile());
    QCOMPARE(f.state().status, before);
    QCOMPARE(f.state().user->name, QStringLiteral("Иван Петров"));
  }

  void deviceTransitions() {
    AuthFixture f;
    const int id = f.signedInUser();
    f.activeSubscription(id);
    f.make();
    f.auth->deviceUnbound(); // no user: nothing
    QCOMPARE(f.state().status, AuthStatus::initial);
    f.run(f.auth->checkAuth());
    QCOMPARE(f.state().status, AuthStatus::needsSetup);
    f.auth->skipBinding();
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QVERIFY(!f.state().hasDevice);
    f.auth->deviceBound();
    QCOMPARE(f.state().status, AuthStatus::authenticated);
    QVERIFY(f.state().hasDevice);
    f.auth->deviceUnbound();
    QCOMPARE(f.state().status, AuthStatus::needsSetup);
    QVERIFY(!f.state().hasDevice);
    QVERIFY(f.state().user);
  }
};

QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
