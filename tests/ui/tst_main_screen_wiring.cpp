// The program's main-screen wiring on the real registry and the reference backend: the start-up
// bundle reaches its controllers, the device hooks keep session and subscription in step, the
// foreground rule refreshes while disconnected.

#include "auth_session.h"
#include "screen_wiring.h"
#include "support/check.h"
#include "tray_toggle.h"

#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "features/auth/auth_notifier.h"
#include "features/context/app_context.h"
#include "features/home/home_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/subscription/subscription_notifier.h"
#include "integration/session_fixture.h"
#include "ui/session/app_ui_context.h"

#include <QtTest>

using namespace lirano;

namespace {

struct World : test::SessionFixture {
  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};
  std::unique_ptr<AppContext> app;
  std::unique_ptr<AuthSession> session;
  std::unique_ptr<UiContext> ui;
  int userId = -1;

  // A signed-in account with an active plan; `bound`: this computer is one of its devices.
  explicit World(bool bound) {
    userId = signedInUser();
    activeSubscription(userId);
    if (bound)
      bindThisComputer();
  }
  ~World() {
    ui.reset();
    session.reset();
    app.reset();
  }

  // The program's start: the registry, the session check, the screens' context.
  AuthStatus start() {
    app = std::make_unique<AppContext>(AppServices{env.clock, *env.store, *env.secure, *domains,
                                                   fingerprint, notices, env.debugLog(),
                                                   server.uploadUrl()});
    AuthNotifier &auth = app->authProvider();
    session = std::make_unique<AuthSession>(auth);
    ui = std::make_unique<UiContext>(*session, env.clock);
    wireUi(*ui, *app);
    if (!settle())
      return AuthStatus::initial; // the failed check is recorded; no test expects this
    return auth.state().status;
  }
  AuthStatus status() { return app->authProvider().state().status; }
  [[nodiscard]] bool settle() {
    VERIFY_OR_FALSE(test::waitUntil([this] {
      const AuthStatus s = status();
      return s != AuthStatus::initial && s != AuthStatus::loading &&
             env.clock.pendingOutsideWork() == 0;
    }));
    return true;
  }
  // The main screen's first frame.
  [[nodiscard]] bool firstFrame() {
    ui->mainScreen.installHooks();
    ui->mainScreen.applyStartupData();
    run(app->homeProvider().whenInitialized());
    VERIFY_OR_FALSE(settle());
    return true;
  }
};

} // namespace

class TestMainScreenWiring : public QObject {
  Q_OBJECT

private slots:
  // Restored at start: the bundle of the session check feeds the support counter and the
  // subscription controller without their own requests, once.
  void startupBundleIsHandedOut() {
    World w(true);
    w.server.addSupportMessage(w.userId, QStringLiteral("admin"), QStringLiteral("Здравствуйте"));
    w.server.addSupportMessage(w.userId, QStringLiteral("admin"), QStringLiteral("Чем помочь?"));
    QCOMPARE(w.start(), AuthStatus::authenticated);
    w.server.clearRequestLog();

    QVERIFY(w.firstFrame());
    QCOMPARE(w.app->supportUnreadProvider().count(), 2);
    const SubscriptionState &sub = w.app->subscriptionProvider().state();
    QVERIFY(!sub.plans.isEmpty());
    QCOMPARE(sub.devices.size(), 1);
    QVERIFY(sub.isCurrentDeviceBound());
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), 0);
    QCOMPARE(w.server.requestCount(QStringLiteral("/referrals/my")), 0);

    // The bundle exists once per run: a second main screen finds none.
    w.app->subscriptionProvider().setPromoResult(QStringLiteral("marker"));
    w.ui->mainScreen.applyStartupData();
    QCOMPARE(w.app->subscriptionProvider().state().promoApplyResult, QStringLiteral("marker"));
  }

  // Binding this computer from the subscription controller tells the session and prepares the
  // cascade keys; unbinding it hands the user back to set-up and drops the device key.
  void deviceHooksKeepTheSessionInStep() {
    World w(false);
    QCOMPARE(w.start(), AuthStatus::needsSetup);
    QVERIFY(w.firstFrame());
    w.server.clearRequestLog();

    QCOMPARE(w.run(w.app->subscriptionProvider().bindCurrentDevice(std::nullopt,
                                                                   QStringLiteral("computer"))),
             std::nullopt);
    QVERIFY(test::waitUntil([&] { return w.status() == AuthStatus::authenticated; }));
    QVERIFY(test::waitUntil(
        [&] { return w.server.requestCount(QStringLiteral("/vpn-keys/cascade/list")) > 0; }));

    // The controller's key, as a connect would have cached it.
    HomeNotifier &home = w.app->homeProvider();
    w.run(home.loadExistingKey());
    QVERIFY(home.state().currentKey.has_value());

    QVERIFY(w.run(w.app->subscriptionProvider().unbindDevice(w.myDeviceId())));
    QVERIFY(test::waitUntil([&] { return w.status() == AuthStatus::needsSetup; }));
    // Dropping the key takes the connection down first, on the program's clock.
    QVERIFY(test::waitUntil([&] {
      w.env.clock.advance(Millis(100));
      return !home.state().currentKey.has_value();
    }));
    const std::optional<Json> cache = w.run(w.env.secure->getKeyCache());
    QVERIFY(!cache || cache->empty());
  }

  // Signing out waits for the device key to be dropped.
  void logoutDropsTheKey() {
    World w(true);
    QCOMPARE(w.start(), AuthStatus::authenticated);
    QVERIFY(w.firstFrame());
    HomeNotifier &home = w.app->homeProvider();
    w.run(home.loadExistingKey());
    QVERIFY(home.state().currentKey.has_value());

    w.run(w.app->authProvider().logout());
    QCOMPARE(w.status(), AuthStatus::unauthenticated);
    QVERIFY(!home.state().currentKey.has_value());
  }

  // The tray menu's connect on a lapsed subscription: the failure comes back for the icon to
  // tell (the window may be hidden).
  void trayToggleFailureIsTold() {
    World w(true);
    w.server.setSubscription(w.userId, QStringLiteral("plan_3"), w.env.clock.now().addDays(-1));
    w.start();
    QVERIFY(w.firstFrame());
    QCOMPARE(w.run(toggleFromTray(w.app->homeProvider())),
             std::optional<QString>(QStringLiteral("Подписка истекла. Продлите подписку.")));
  }

  // Back in the foreground while disconnected: profile and subscription are asked again.
  void foregroundRefreshesWhileDisconnected() {
    World w(true);
    QCOMPARE(w.start(), AuthStatus::authenticated);
    QVERIFY(w.firstFrame());
    w.server.clearRequestLog();

    w.ui->mainScreen.resumed();
    QVERIFY(test::waitUntil([&] {
      return w.server.requestCount(QStringLiteral("/auth/me")) == 1 &&
             w.server.requestCount(QStringLiteral("/plans/list")) == 1;
    }));
  }
};

QTEST_GUILESS_MAIN(TestMainScreenWiring)
#include "tst_main_screen_wiring.moc"
