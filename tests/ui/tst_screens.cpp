// Every screen of the sign-in path in its states, on the real QML, with a screenshot of each
// state in <build>/screenshots for review. The set-up screen talks to the reference backend.
#include "screen_harness.h"
#include "support/backend_world.h"
#include "ui/qml_plugins.h"
#include "ui/session/main_tab_index.h"
#include "ui/setup/logic/setup_session.h"

#include <QTest>

using namespace lirano;

namespace {

// The caller passes the time, so the expiry follows the clock the screens use. The default of 3
// devices is the limit that deviceSetupLimit later fills.
User activeUser(const QDateTime &now, int maxDevices = 3) {
  User u;
  u.username = QStringLiteral("ivan");
  u.name = QStringLiteral("Иван");
  u.subscriptionPlan = QStringLiteral("plan_3");
  // The two hours on top keep 29 whole days left while the test runs.
  u.subscriptionExpiresAt = now.addDays(29).addSecs(7200);
  u.maxDevices = maxDevices;
  return u;
}

} // namespace

// One walk along the sign-in path: the slots run in declaration order in one window, and each
// starts on the page the previous one left or moves on by setting a session record. A new record
// makes the router change pages. Requests from the screens are only noted by the scripted session,
// so a slot sets the resulting status itself. Device binding alone goes through the client to the
// backend, and the main screen's hooks just count their calls.
class TestScreens : public QObject {
  Q_OBJECT

  test::BackendWorld world;
  // The references below point into world, which therefore has to be declared first.
  test::TestEnv &env = world.env;
  dev::DevServer &server = world.server;
  std::unique_ptr<ApiClient> &api = world.api;
  DeviceFingerprint &fingerprint = world.fingerprint;
  test::UiHarness h;
  int userId = -1;
  // This and the next three are raised by the callbacks set in initTestCase, so slots can check
  // how often a screen asked for something, not just that it did.
  int cascadeRequests = 0;
  int hooksInstalled = 0;
  int startupApplied = 0;
  int subscriptionLoads = 0;

  // Replaces the whole record: an error or user that isn't passed is cleared. Setting
  // unauthenticated alone therefore also removes the message of a failed attempt, as registration
  // relies on.
  void setRecord(AuthStatus status, std::optional<QString> error = {},
                 std::optional<User> user = {}) {
    test::ScriptedSession::Record r;
    r.status = status;
    r.error = std::move(error);
    r.user = std::move(user);
    h.session.set(r);
  }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    userId = server.createUser(QStringLiteral("ivan"), QStringLiteral("password123"));
    server.setSubscription(userId, QStringLiteral("plan_3"),
                           QDateTime::currentDateTimeUtc().addDays(30));
    QVERIFY(world.storeTokensOf(userId));

    QVERIFY(h.load(env.clock, [this](UiContext &ui) {
      // The set-up screen gets the real client, stores and fingerprint, but its session is the
      // scripted one; that is why a finished binding appears in h.session.calls.
      ui.setup = [this, &ui]() -> std::optional<SetupScreenDeps> {
        return SetupScreenDeps{{*api, fingerprint, *env.secure, *env.store, env.clock,
                                setupSessionOf(ui.session()), [this] { ++cascadeRequests; }}};
      };
      ui.mainScreen.installHooks = [this] { ++hooksInstalled; };
      ui.mainScreen.applyStartupData = [this] { ++startupApplied; };
      ui.mainScreen.loadSubscription = [this] { ++subscriptionLoads; };
    }));
  }

  // Has to stay the first slot, since the splash page shows only until a session status sends the
  // router elsewhere.
  void splash() {
    QCOMPARE(h.location(), QStringLiteral("/splash"));
    QVERIFY(h.page()->objectName() == QStringLiteral("splashScreen"));
    h.shot("01_splash");
    // While a check runs, nothing moves.
    h.session.setStatus(AuthStatus::loading);
    QCOMPARE(h.location(), QStringLiteral("/splash"));
  }

  void login() {
    setRecord(AuthStatus::unauthenticated);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("loginScreen"));
    QVERIFY(!h.find("errorBox")->isVisible());
    h.shot("02_login");

    // Both fields are still empty. The screen itself must refuse, which the empty call list below
    // confirms.
    QVERIFY(h.click("loginButton"));
    QTRY_VERIFY(h.find("snack")->isVisible());
    QCOMPARE(h.find("snack")->property("text").toString(), QStringLiteral("Заполните все поля"));
    QVERIFY(h.session.calls.isEmpty());
    h.shot("03_login_empty_fields");

    // The spaces around the login must be gone in the request, while the space inside the password
    // has to survive.
    QVERIFY(h.setText("loginField", QStringLiteral("  ivan  ")));
    QVERIFY(h.setText("passwordField", QStringLiteral("secret pw")));
    QVERIFY(h.click("loginButton"));
    QCOMPARE(h.session.lastLogin->username, QStringLiteral("ivan"));
    QCOMPARE(h.session.lastLogin->password, QStringLiteral("secret pw"));

    // The request runs: fields and button disabled, a ring instead of the label.
    h.session.setStatus(AuthStatus::loading);
    // A running request must not send the user back to the splash page, although the same status
    // keeps the splash page in place at start-up.
    QCOMPARE(h.location(), QStringLiteral("/login"));
    QVERIFY(!h.find("loginField")->isEnabled());
    QVERIFY(!h.find("loginButton")->isEnabled());
    QVERIFY(h.find("buttonRing")->isVisible());
    h.shot("04_login_loading");

    // After a refusal the form stays on its page and can be used again.
    setRecord(AuthStatus::error, QStringLiteral("Неверный логин или пароль"));
    QCOMPARE(h.location(), QStringLiteral("/login"));
    QTRY_VERIFY(h.find("errorBox")->isVisible());
    QCOMPARE(h.find("errorBox")->property("text").toString(),
             QStringLiteral("Неверный логин или пароль"));
    QVERIFY(h.find("loginButton")->isEnabled());
    h.shot("05_login_error");
  }

  void registration() {
    // The error of the login screen is still shown after switching (the session outlives it).
    QVERIFY(h.click("registerLink"));
    QTRY_COMPARE(h.location(), QStringLiteral("/register"));
    QTRY_VERIFY(h.find("errorBox")->isVisible());

    setRecord(AuthStatus::unauthenticated);
    QTRY_VERIFY(!h.find("errorBox")->isVisible());
    h.shot("06_register");

    // Two characters, one below the minimum. The other fields are still empty, so this also shows
    // that the login's length is reported first.
    QVERIFY(h.setText("loginField", QStringLiteral("iv")));
    QVERIFY(h.click("registerButton"));
    QTRY_VERIFY(h.find("snack")->isVisible());
    QCOMPARE(h.find("snack")->property("text").toString(),
             QStringLiteral("Логин должен быть минимум 3 символа"));
    h.shot("07_register_check_message");

    QVERIFY(h.setText("loginField", QStringLiteral("ivan")));
    QVERIFY(h.setText("emailField", QStringLiteral("ivan@mail.ru")));
    QVERIFY(h.setText("passwordField", QStringLiteral("password1")));
    QVERIFY(h.setText("repeatField", QStringLiteral("password1")));
    QVERIFY(h.setText("referralField", QStringLiteral("ABC")));
    QVERIFY(h.click("registerButton"));
    // Checked before the next line reads through the optional.
    QVERIFY(h.session.lastRegistration);
    // No name was typed, so the login has to be sent as the name.
    QCOMPARE(h.session.lastRegistration->name, QStringLiteral("ivan"));
    h.session.setStatus(AuthStatus::loading);
    QVERIFY(h.find("buttonRing")->isVisible());
    QVERIFY(!h.find("referralField")->isEnabled());
    h.shot("08_register_loading");

    setRecord(AuthStatus::error, QStringLiteral("Этот email уже зарегистрирован"));
    // An error keeps the page the request came from: the same status left the login page open in
    // the login slot.
    QCOMPARE(h.location(), QStringLiteral("/register"));
    QTRY_VERIFY(h.find("errorBox")->isVisible());
    h.shot("09_register_error");

    // Escape is the back action: it leads to the login screen.
    QTest::keyClick(h.window, Qt::Key_Escape);
    QTRY_COMPARE(h.location(), QStringLiteral("/login"));
  }

  void registrationSuccess_data() {
    QTest::addColumn<bool>("trial");
    QTest::addColumn<bool>("referral");
    QTest::addColumn<QString>("message");
    QTest::newRow("trial_referral")
        << true << true << "Вам активирован пробный период на 2 дня.\nТеперь войдите в аккаунт.";
    QTest::newRow("plain") << false << false << "Аккаунт создан.\nВойдите и оформите подписку.";
  }
  void registrationSuccess() {
    QFETCH(bool, trial);
    QFETCH(bool, referral);
    QFETCH(QString, message);
    // The first row leaves the session registered; stepping back to unauthenticated makes the
    // second row's registration a change of status again.
    setRecord(AuthStatus::unauthenticated);
    test::ScriptedSession::Record r;
    r.status = AuthStatus::registered;
    r.trialActivated = trial;
    r.referralActivated = referral;
    h.session.set(r);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("registerSuccessScreen"));
    QCOMPARE(h.find("trialBox")->isVisible(), trial);
    QCOMPARE(h.find("referralBox")->isVisible(), referral);
    QCOMPARE(h.find("successMessage")->property("text").toString(), message);
    // The row's tag keeps the two screenshots from overwriting each other.
    h.shot(QStringLiteral("10_register_success_%1").arg(QTest::currentDataTag()));

    // Calls pile up over all slots and rows, so the exact comparison below needs an empty list.
    h.session.calls.clear();
    QVERIFY(h.click("signInButton"));
    QCOMPARE(h.session.calls, QStringList{"signInAfterRegistration"});
  }

  // Four pages: "Далее" moves on, the last reads "Поехали!" and leads to set-up; "Пропустить"
  // leads there at once.
  void onboarding() {
    setRecord(AuthStatus::needsSetup, {}, activeUser(env.clock.now()));
    QTRY_COMPARE(h.location(), QStringLiteral("/onboarding"));
    QVERIFY(h.click("skipButton"));
    QTRY_COMPARE(h.location(), QStringLiteral("/setup"));

    h.ui->routerProvider()->go(QStringLiteral("/home")); // not allowed while set-up is due
    QTRY_COMPARE(h.location(), QStringLiteral("/onboarding"));
    const QStringList labels{"Далее", "Далее", "Далее", "Поехали!"};
    for (int page = 0; page < 4; ++page) {
      // Waits for the page number first, as the label and the screenshot belong to that page. The
      // refused route above has opened the pages again from 0.
      QTRY_COMPARE(h.page()->property("currentPage").toInt(), page);
      QCOMPARE(h.find("nextButton")->property("text").toString(), labels[page]);
      QTest::qWait(400); // the slide and the dots take 300 ms
      h.shot(QStringLiteral("11_onboarding_%1").arg(page));
      // On pages 0 to 2 this goes to the next page; on page 3 it leaves for set-up, which the
      // check after the loop waits for.
      QVERIFY(h.click("nextButton"));
    }
    QTRY_COMPARE(h.location(), QStringLiteral("/setup"));
  }

  // Continues on the set-up page where onboarding ended. The device bound here stays on the
  // backend and takes the first of ivan's three slots, which deviceSetupLimit counts on.
  void deviceSetup() {
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("deviceSetupScreen"));
    QTRY_COMPARE(h.find("deviceName")->property("text").toString(),
                 QStringLiteral("Windows TESTPC"));
    QCOMPARE(h.find("greeting")->property("text").toString(), QStringLiteral("Привет, Иван!"));
    QVERIFY(h.find("subscriptionBox")->isVisible());
    QVERIFY(!h.find("limitPanel")->isVisible());
    h.shot("12_setup");

    // The two dialogs: type first (smartphone chosen), then the name.
    QVERIFY(h.click("bindButton"));
    auto *typeDialog = h.find<QObject>("typeDialog");
    QTRY_VERIFY(typeDialog->property("opened").toBool());
    h.shot("13_setup_type_dialog");
    // The button is sought through the dialog, because a QML dialog's content is not part of the
    // page's own items.
    auto *typeNext = typeDialog->findChild<QQuickItem *>("typeNext");
    QVERIFY(h.click(typeNext));
    auto *nameDialog = h.find<QObject>("nameDialog");
    // opened is true only after the opening animation, so the next click meets the button in its
    // final place.
    QTRY_VERIFY(nameDialog->property("opened").toBool());
    h.shot("14_setup_name_dialog");
    // Skipping the name doesn't cancel: binding goes ahead without one.
    QVERIFY(h.click(nameDialog->findChild<QQuickItem *>("nameSkip")));
    // Binding has started: spinner with "Привязка...".
    QTRY_COMPARE(h.find("bindButton")->property("text").toString(), QStringLiteral("Привязка..."));
    QVERIFY(!h.find("bindButton")->isEnabled());
    h.shot("15_setup_binding");
    // Comes only after the backend has answered. The scripted session merely notes it, so the page
    // stays until the next slot sets a new status.
    QTRY_VERIFY(h.session.calls.contains("deviceBound"));
    QCOMPARE(cascadeRequests, 1);
  }

  void mainScreen() {
    setRecord(AuthStatus::authenticated, {}, activeUser(env.clock.now()));
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    // The hooks may run slightly after the page appears, hence the wait; one call each is expected
    // for one main screen.
    QTRY_COMPARE(hooksInstalled, 1);
    QCOMPARE(startupApplied, 1);
    auto *tabs = h.page()->property("tabs").value<MainTabs *>();
    QVERIFY(tabs);
    QCOMPARE(tabs->shown(), 0);
    QCOMPARE(tabs->provider(), h.ui->mainTabProvider());
    h.shot("16_main_tab_vpn");
    // The VPN tab's shield is filled while the tunnel is up.
    QCOMPARE(h.page()->property("vpnConnected").toBool(), false);
    h.ui->setVpnConnected(true);
    QTRY_COMPARE(h.page()->property("vpnConnected").toBool(), true);
    h.shot("16_main_tab_vpn_connected");
    h.ui->setVpnConnected(false);
    QTRY_COMPARE(h.page()->property("vpnConnected").toBool(), false);

    QVERIFY(h.click("tabButton1"));
    QTRY_COMPARE(tabs->shown(), 1);
    // A click has to update the shared index as well as the shown tab, since other code switches
    // tabs through that index.
    QCOMPARE(h.ui->mainTabProvider()->index(), 1);
    QCOMPARE(subscriptionLoads, 1);
    h.shot("17_main_tab_subscription");

    // Set from elsewhere: the shown tab follows; setting the shown one again does nothing.
    h.ui->mainTabProvider()->setIndex(3);
    QTRY_COMPARE(tabs->shown(), 3);
    // Coming back to the subscription tab loads it again, which makes the count 2.
    h.ui->mainTabProvider()->setIndex(1);
    QTRY_COMPARE(tabs->shown(), 1);
    QCOMPARE(subscriptionLoads, 2);
    // Tab 1 is already shown, so this must neither switch nor load; the count stays at 2.
    tabs->follow(1);
    QCOMPARE(subscriptionLoads, 2);
    // All four tab screens stay alive together.
    QVERIFY(h.find("homeTab") && h.find("profileTab"));
  }

  // Back to set-up with every slot taken: the limit panel at once; an expired subscription
  // refuses binding with its message; unbinding one device removes the panel.
  void deviceSetupLimit() {
    // The device from deviceSetup holds one slot; these two bring the total to 3 of 3.
    for (int i = 0; i < 2; ++i) {
      bool done = false;
      // The coroutine uses done, i and the lambda itself by reference. All of them live until the
      // end of this pass, and the wait for done below keeps the pass from ending first.
      auto bindOther = [&]() -> QCoro::Task<> {
        co_await api->bindDevice(QStringLiteral("other-%1").arg(i),
                                 QStringLiteral("Windows OTHER%1").arg(i), QStringLiteral("laptop"),
                                 QStringLiteral("Ноутбук %1").arg(i));
        done = true;
      };
      // The task is kept in a variable so that it lives while the binding runs.
      auto t = bindOther();
      QTRY_VERIFY(done);
    }
    setRecord(AuthStatus::needsSetup, {}, activeUser(env.clock.now()));
    QTRY_COMPARE(h.location(), QStringLiteral("/onboarding"));
    // The set-up page may be opened directly while set-up is due, unlike the home page in
    // onboarding.
    h.ui->routerProvider()->go(QStringLiteral("/setup"));
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("deviceSetupScreen"));
    QTRY_VERIFY(h.find("limitPanel")->isVisible());
    h.window->resize(420, 1000); // the whole column for review
    QCOMPARE(h.find("limitTitle")->property("text").toString(),
             QStringLiteral("Достигнут лимит устройств (3/3)"));
    h.shot("18_setup_limit");

    // Only the backend's subscription expires. The session's user still has 29 days, so the
    // message below has to come from the backend's refusal.
    server.setSubscription(userId, QStringLiteral("plan_3"),
                           QDateTime::currentDateTimeUtc().addDays(-1));
    auto *model = h.page()->property("model").value<QObject *>();
    // Calls the model directly, without the two dialogs: an empty name and the type computer are
    // what they would otherwise supply.
    QMetaObject::invokeMethod(model, "bind", Q_ARG(QString, QString()),
                              Q_ARG(QString, QStringLiteral("computer")));
    QTRY_VERIFY(h.find("errorBox")->isVisible());
    QCOMPARE(h.find("errorBox")->property("text").toString(),
             QStringLiteral("Подписка истекла. Продлите подписку."));
    h.shot("19_setup_error");

    h.window->resize(420, 760);
    // The button's name ends in the device's id, here the first device bound in the loop. Two of
    // three slots remain taken, so the limit no longer applies.
    QVERIFY(h.click("unbind_other-0"));
    QTRY_VERIFY(!h.find("limitPanel")->isVisible());
    // The refusal of the earlier binding must not stay on screen after a successful unbinding.
    QVERIFY(!h.find("errorBox")->isVisible());

    // Drops what earlier slots recorded, such as deviceBound.
    h.session.calls.clear();
    QVERIFY(h.click("skipButton"));
    QVERIFY(h.click("logoutButton"));
    // Both buttons can be pressed in one visit because the scripted session notes skipBinding
    // without leaving the page; the list also fixes their order.
    QCOMPARE(h.session.calls, (QStringList{"skipBinding", "logout"}));
  }
};

QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
