// A newcomer's whole way in, on the real QML with the real session controller and registry
// against the reference backend: register, success screen, sign in, onboarding, device set-up,
// main tabs.
#include "auth_session.h"
#include "screen_wiring.h"

#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "features/auth/auth_notifier.h"
#include "features/context/app_context.h"
#include "screen_harness.h"
#include "support/backend_world.h"
#include "ui/qml_plugins.h"

#include <QTest>

using namespace lirano;

class TestSignInFlow : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this once before the test slot, so the process is prepared before any engine or
  // window exists.
  void initTestCase() { test::UiHarness::prepareProcess(); }

  void registerSignInAndReachTheMainTabs() {
    // Declared first because the later objects are built from its parts; locals are destroyed in
    // reverse order, so the backend outlives them.
    test::BackendWorld w;
    test::TestEnv &env = w.env;
    RecordingDesktopNotifier notifier;
    NotificationService notices(notifier);
    AppContext app(AppServices{env.clock, *env.store, *env.secure, *w.domains, w.fingerprint,
                               notices, env.debugLog(), w.uploadUrl});
    AuthSession session(app.authProvider());

    test::UiHarness h;
    // The context is wired and attached before load(), because loading creates the QML objects,
    // whose bindings may read it at once.
    UiContext ui(session, env.clock);
    wireUi(ui, app);
    h.engine = std::make_unique<QQmlApplicationEngine>();
    lirano::ui::prepareEngine(*h.engine);
    ui.attach(*h.engine);
    h.engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Lirano/Shell/LiranoVpnApp.qml")));
    // load() returns nothing, so an empty root list is the sign that the QML failed; first() below
    // needs at least one root.
    QVERIFY(!h.engine->rootObjects().isEmpty());
    h.window = qobject_cast<QQuickWindow *>(h.engine->rootObjects().first());
    // Reads the route afresh on each call, so the retrying macros see navigation that happens
    // while they spin the event loop.
    auto where = [&] { return ui.routerProvider()->location(); };

    // No tokens: the login screen.
    QTRY_COMPARE(where(), QStringLiteral("/login"));
    QVERIFY(h.click("registerLink"));
    QTRY_COMPARE(where(), QStringLiteral("/register"));
    QVERIFY(h.setText("loginField", QStringLiteral("newcomer")));
    QVERIFY(h.setText("emailField", QStringLiteral("newcomer@example.org")));
    QVERIFY(h.setText("passwordField", QStringLiteral("password123")));
    QVERIFY(h.setText("repeatField", QStringLiteral("password123")));
    QVERIFY(h.click("registerButton"));

    // The backend grants the trial: the success screen says so.
    QTRY_COMPARE_WITH_TIMEOUT(where(), QStringLiteral("/register-success"), 20000);
    // The find() comes first because the box may not exist yet on early retries, and isVisible()
    // needs a non-null item.
    QTRY_VERIFY(h.find("trialBox") && h.find("trialBox")->isVisible());
    QVERIFY(!h.find("referralBox")->isVisible());
    QVERIFY(h.click("signInButton"));
    QTRY_COMPARE(where(), QStringLiteral("/login"));

    // The account was registered as "newcomer" without blanks, so this sign-in also shows that the
    // form trims the login before sending it.
    QVERIFY(h.setText("loginField", QStringLiteral(" newcomer ")));
    QVERIFY(h.setText("passwordField", QStringLiteral("password123")));
    QVERIFY(h.click("loginButton"));
    // Trial active, this computer not bound yet: onboarding, then set-up.
    QTRY_COMPARE_WITH_TIMEOUT(where(), QStringLiteral("/onboarding"), 20000);
    QVERIFY(h.click("skipButton"));
    QTRY_COMPARE(where(), QStringLiteral("/setup"));
    QTRY_COMPARE(h.find("greeting")->property("text").toString(),
                 QStringLiteral("Привет, newcomer!"));

    QVERIFY(h.click("bindButton"));
    // Looked up as a plain QObject because a dialog is a popup, not an item. Its "opened" turns
    // true only once the enter transition has ended, so the clicks wait for that.
    auto *typeDialog = h.find<QObject>("typeDialog");
    QTRY_VERIFY(typeDialog->property("opened").toBool());
    QVERIFY(h.click(
        qobject_cast<QQuickItem *>(test::UiHarness::findIn(typeDialog, "typeChip_computer"))));
    // Searching from the dialog keeps the match inside it.
    QVERIFY(h.click(typeDialog->findChild<QQuickItem *>("typeNext")));
    auto *nameDialog = h.find<QObject>("nameDialog");
    QTRY_VERIFY(nameDialog->property("opened").toBool());
    QVERIFY(h.setText("deviceNameField", QStringLiteral("Рабочий ноутбук")));
    QVERIFY(h.click(nameDialog->findChild<QQuickItem *>("nameBind")));

    QTRY_COMPARE_WITH_TIMEOUT(where(), QStringLiteral("/home"), 20000);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    h.shot("20_flow_main_tabs");

    // The backend holds this computer under the chosen name and type.
    bool sawBind = false;
    // The log holds requests from the whole flow, hence the filter on the path's ending. The byte
    // checks expect compact JSON with unescaped UTF-8: a space after the colon would fail them.
    for (const QJsonObject &r : w.server.requestLog()) {
      if (r.value("path").toString().endsWith(QStringLiteral("/bind-device"))) {
        const QByteArray body = r.value("body").toString().toUtf8();
        QVERIFY(body.contains("\"device_type\":\"computer\""));
        QVERIFY(body.contains("Рабочий ноутбук"));
        sawBind = true;
      }
    }
    // Without this flag the loop would pass when no bind request had been sent at all.
    QVERIFY(sawBind);
  }
};

// The test opens a real window, so it needs the GUI application that this macro creates.
QTEST_MAIN(TestSignInFlow)
#include "tst_sign_in_flow.moc"
