/*
 * Checks that the application's registry builds its controllers lazily and once, that asking for
 * the session controller sets its check going, and that the registry can be destroyed while
 * requests are still out. The fixture joins the session fixture's test server, clock and stores
 * with a recording notifier and passes them to a new AppContext. Each test declares the fixture
 * before the context, so the services outlive the context that was given them.
 */
#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "core/notifications/subscription_reminder.h"
#include "features/auth/auth_notifier.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/app_context.h"
#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/settings/settings_notifier.h"
#include "session_fixture.h"

#include <QtTest>

using namespace lirano;

namespace {

struct ContextFixture : test::SessionFixture {
  // Declared before the notification service, which is built from it and is therefore destroyed
  // first.
  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};

  std::unique_ptr<AppContext> make() {
    return std::make_unique<AppContext>(AppServices{env.clock, *env.store, *env.secure, *domains,
                                                    fingerprint, notices, env.debugLog(),
                                                    server.uploadUrl()});
  }
};

} // namespace

class TestAuthAppContext : public QObject {
  Q_OBJECT

private slots:
  // Each controller is made once, on first use, with the one shared client.
  void controllersAreMadeOnceAndLazily() {
    ContextFixture f;
    auto context = f.make();
    // An empty log shows that building the context alone sends no request.
    QCOMPARE(f.server.requestLog().size(), 0); // nothing made yet
    ApiClient &api = context->apiClientProvider();
    QCOMPARE(&context->apiClientProvider(), &api);
    AuthNotifier &auth = context->authProvider();
    QCOMPARE(&context->authProvider(), &auth);
    QCOMPARE(&context->settingsProvider(), &context->settingsProvider());
    QCOMPARE(&context->cascadeKeysProvider(), &context->cascadeKeysProvider());
    QCOMPARE(&context->notificationsProvider(), &context->notificationsProvider());
    QCOMPARE(&context->supportUnreadProvider(), &context->supportUnreadProvider());
    QCOMPARE(&context->subscriptionReminder(), &context->subscriptionReminder());
    QVERIFY(!context->subscriptionReminder().isRunning()); // the shell starts it
    // Extra clients are separate objects.
    auto extra = context->makeApiClient();
    QVERIFY(extra.get() != &api);
  }

  // Creating the session controller starts its check.
  void authProviderStartsTheCheck() {
    ContextFixture f;
    f.signedInUser();
    auto context = f.make();
    AuthNotifier &auth = context->authProvider();
    // The check runs through the event loop, so the test waits until both passing states, initial
    // and loading, are behind it.
    QVERIFY(test::waitUntil([&] {
      const auto s = auth.state().status;
      return s != AuthStatus::initial && s != AuthStatus::loading;
    }));
    QCOMPARE(auth.state().status, AuthStatus::needsSetup); // trial, no device yet
    QVERIFY(auth.state().user.has_value());
    QCOMPARE(auth.state().user->username, QStringLiteral("ivan"));
    QVERIFY(!auth.state().error.has_value());
  }

  // The registry may go while work is in flight; nothing touches the dead controllers.
  void destroyedWhileRequestsAreOut() {
    ContextFixture f;
    f.signedInUser();
    // The answers are due after 100 ms and the context dies after about 20 ms, so they arrive
    // during the 300 ms pump that follows the reset.
    f.server.setLatency(QStringLiteral("/app/startup"), 100);
    f.server.setLatency(QStringLiteral("/notifications/my"), 100);
    auto context = f.make();
    context->authProvider();
    context->notificationsProvider();
    context->supportUnreadProvider();
    context->cascadeKeysProvider().requestKeys(true);
    context->settingsProvider();
    test::pump(20);
    context.reset();
    test::pump(300);
    // Reaching this line is the result: a late answer that used a destroyed controller could crash
    // the test before it.
    QVERIFY(true);
  }
};

QTEST_GUILESS_MAIN(TestAuthAppContext)
#include "tst_auth_app_context.moc"
