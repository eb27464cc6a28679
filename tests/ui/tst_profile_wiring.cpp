// The profile screen's controller as the program wires it: the session controller's real
// operations against the reference backend. The password travels with the current one as
// "old_password" whatever order the calls take; the referral cache outlives sign-out.
#include "auth_session.h"
#include "screen_wiring.h"

#include "core/models/auth_response.h"
#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "features/auth/auth_notifier.h"
#include "features/context/app_context.h"
#include "features/subscription/profile_notifier.h"
#include "integration/session_fixture.h"
#include "ui/session/app_ui_context.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace lirano;

namespace {

struct World : test::SessionFixture {
  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};
  std::unique_ptr<AppContext> app;
  std::unique_ptr<AuthSession> session;
  std::unique_ptr<UiContext> ui;
  std::unique_ptr<ProfileNotifier> profile;
  int userId = -1;

  World() {
    userId = signedInUser();
    activeSubscription(userId);
    bindThisComputer();
    app = std::make_unique<AppContext>(AppServices{env.clock, *env.store, *env.secure, *domains,
                                                   fingerprint, notices, env.debugLog(),
                                                   server.uploadUrl()});
    session = std::make_unique<AuthSession>(app->authProvider());
    ui = std::make_unique<UiContext>(*session, env.clock);
    wireUi(*ui, *app);
    test::waitUntil([this] {
      return status() == AuthStatus::authenticated && env.clock.pendingOutsideWork() == 0;
    });
    std::optional<ProfileScreenDeps> deps = ui->profile();
    deps->controller.copyText = [](const QString &) {};
    profile = std::make_unique<ProfileNotifier>(std::move(deps->controller));
  }
  ~World() {
    profile.reset();
    ui.reset();
    session.reset();
    app.reset();
  }
  AuthStatus status() { return app->authProvider().state().status; }
  // A sign-in from another computer: its own storage, so a refused sign-in cannot touch the
  // program's tokens.
  test::TestEnv elsewhere;
  bool canSignIn(const QString &password) {
    ApiClient fresh(ApiContext{*domains, *elsewhere.secure, env.clock, elsewhere.debugLog(),
                               server.uploadUrl()});
    try {
      AuthResponse::fromJson(run(fresh.login(QStringLiteral("ivan"), password)));
      return true;
    } catch (const std::exception &) {
      return false;
    }
  }
};

} // namespace

class TestProfileWiring : public QObject {
  Q_OBJECT

private slots:
  void passwordChangeEndToEnd() {
    World w;
    QCOMPARE(w.status(), AuthStatus::authenticated);
    QSignalSpy said(w.profile.get(), &ProfileNotifier::message);
    w.server.clearRequestLog();

    // A wrong current password is refused with the backend's text; nothing changes.
    w.run(w.profile->changePassword("not-my-password", "brand-new-1", "brand-new-1"));
    QCOMPARE(said.takeFirst(), (QList<QVariant>{"Неверный текущий пароль", true}));
    QVERIFY(w.canSignIn("password123"));

    w.server.clearRequestLog();
    w.run(w.profile->changePassword("password123", "brand-new-1", "brand-new-1"));
    QCOMPARE(said.takeFirst(), (QList<QVariant>{"Пароль изменён", false}));
    const auto sent = w.server.requestLog(QStringLiteral("/auth/change-password"));
    QCOMPARE(sent.size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(sent[0]["body"].toString().toUtf8()).object();
    QCOMPARE(body["old_password"].toString(), QStringLiteral("password123"));
    QCOMPARE(body["new_password"].toString(), QStringLiteral("brand-new-1"));

    QVERIFY(!w.canSignIn("password123"));
    QVERIFY(w.canSignIn("brand-new-1"));
    // The program keeps working on the tokens the change gave it.
    w.run(w.app->authProvider().refreshProfile());
    QCOMPARE(w.server.requestLog(QStringLiteral("/auth/me")).size(), 1);
    QCOMPARE(w.status(), AuthStatus::authenticated);
  }

  void nameChangeReachesTheSession() {
    World w;
    QSignalSpy said(w.profile.get(), &ProfileNotifier::message);
    w.run(w.profile->saveName("  Пётр  "));
    QCOMPARE(said.takeFirst(), (QList<QVariant>{"Имя обновлено", false}));
    QCOMPARE(w.app->authProvider().state().user->name, QStringLiteral("Пётр"));
    QCOMPARE(w.session->user()->name, QStringLiteral("Пётр"));
  }

  // Sign-out from the profile signs the session out; this user's referral cache stays.
  void logoutKeepsReferralCache() {
    World w;
    w.profile->start();
    QVERIFY(test::waitUntil([&] { return !w.profile->referralLoadRunning(); }));
    const QString key = QStringLiteral("referral_data_cache_%1").arg(w.userId);
    QVERIFY(w.env.store->contains(key));

    w.run(w.profile->logout());
    QCOMPARE(w.status(), AuthStatus::unauthenticated);
    QVERIFY(w.env.store->contains(key));
  }
};

QTEST_GUILESS_MAIN(TestProfileWiring)
#include "tst_profile_wiring.moc"
