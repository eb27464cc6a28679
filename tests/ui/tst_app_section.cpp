// The settings' "Приложение" section loaded alone, and the diagnostics page: real QML on the
// software renderer, driven by clicks; one screenshot per state.
#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/platform/autostart.h"
#include "core/storage/pref_keys.h"
#include "core/util/device_fingerprint.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/desktop/app_prefs_notifier.h"
#include "features/desktop/desktop_keys.h"
#include "features/desktop/diagnostics_notifier.h"
#include "features/settings/settings_notifier.h"
#include "support/run_task.h"
#include "support/test_env.h"
#include "ui/qml_plugins.h"
#include "ui/screen_harness.h"

#include <QFile>
#include <QGuiApplication>

using namespace lirano;
using namespace lirano::test;

namespace {

// A window that shows one QML snippet with the given context.
struct Stage {
  // Members are destroyed in reverse order, so the engine and its QML go before the context and
  // session they use. `window` is the engine's root object and is not owned here.
  ScriptedSession session;
  std::unique_ptr<UiContext> ui;
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow *window = nullptr;

  // The context is filled and attached before the snippet loads, so bindings find their parts when
  // they are first evaluated. A snippet that does not compile leaves no root object, and load()
  // returns false.
  bool load(Clock &clock, const QByteArray &qml, const std::function<void(UiContext &)> &fill) {
    ui = std::make_unique<UiContext>(session, clock);
    fill(*ui);
    engine = std::make_unique<QQmlApplicationEngine>();
    lirano::ui::prepareEngine(*engine);
    ui->attach(*engine);
    engine->loadData(qml);
    if (engine->rootObjects().isEmpty())
      return false;
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (!window || !QTest::qWaitForWindowExposed(window))
      return false;
    QTest::qWait(100); // layouts place their rows on the next polish
    return true;
  }
  // Starts at the content item, the visual parent of the items declared in the Window. Gives null
  // when the name is missing or belongs to something that is not an item.
  QQuickItem *find(const QString &name) const {
    return qobject_cast<QQuickItem *>(UiHarness::findIn(window->contentItem(), name));
  }
  [[nodiscard]] bool click(const QString &name) const {
    QQuickItem *item = find(name);
    VERIFY2_OR_FALSE(item, qPrintable(name));
    // Scene coordinates are the window's own: an item of 40 x 20 at (100, 60) is clicked at (120,
    // 70).
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, c.toPoint());
    return true;
  }
  void shot(const QString &name) const {
    QTest::qWait(300); // the switches' animation
    const QString dir = qEnvironmentVariable("LIRANO_BINARY_DIR", QDir::currentPath()) +
                        QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    // The result of save() is not checked, so a screenshot that cannot be written does not fail
    // the test.
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
};

// The settings area's parts from the registry, made over the test's storage; the section and
// the page read only the program's own parts beside them.
struct SettingsParts {
  // The order matters: members are initialised as declared, and `api` needs `domains`, while
  // `cascade` needs `api` and `fingerprint`.
  DomainManager domains;
  ApiClient api;
  DeviceFingerprint fingerprint;
  SettingsNotifier settings;
  CascadeKeysNotifier cascade;

  explicit SettingsParts(TestEnv &env)
      : domains(*env.store, env.clock, env.settings),
        api(ApiContext{domains, *env.secure, env.clock, env.debugLog(), {}}),
        fingerprint(*env.system), settings(SettingsDeps{*env.store, {}}),
        cascade(CascadeDeps{api, *env.secure, fingerprint, env.clock}) {}

  // The returned function captures `this` and the raw pointers, so this object and both notifiers
  // must outlive the Stage that calls it. The tests declare them before the Stage for that reason.
  std::function<std::optional<SettingsScreenDeps>()>
  with(AppPrefsNotifier *prefs, DiagnosticsNotifier *diagnostics = nullptr,
       std::function<void(const QString &)> openFolder = {}) {
    return [=, this]() -> std::optional<SettingsScreenDeps> {
      return SettingsScreenDeps{settings, cascade, nullptr, prefs, diagnostics, openFolder};
    };
  }
};

// `pushed` keeps the page last asked for through PageStack, so a test can check navigation without
// opening that page. The snack bar has an object name so that find() reaches it. The section's 448
// leaves 16 on both sides of the 480 window.
const QByteArray kSectionQml = R"(
import QtQuick
import QtQuick.Window
import Lirano.Components
import Lirano.Session
import Lirano.Settings
Window {
    width: 480; height: 460; visible: true
    color: AppTheme.darkTheme.scaffoldBackground
    property string pushed
    Connections {
        target: PageStack
        function onPushRequested(page, properties) { pushed = page }
    }
    AppSection { x: 16; y: 24; width: 448; snackBar: snack }
    SnackBar { id: snack; objectName: "snack" }
}
)";

const QByteArray kDiagnosticsQml = R"(
import QtQuick
import QtQuick.Window
import Lirano.Settings
Window {
    width: 720; height: 760; visible: true
    DiagnosticsScreen { anchors.fill: parent }
}
)";

} // namespace

// Each test below makes its own TestEnv, parts and Stage, so no stored choice carries over from
// one to the next.
class TestAppSection : public QObject {
  Q_OBJECT

private slots:
  // The renderer has to be chosen before the first window of the process exists, hence here and
  // not in Stage.
  void initTestCase() { UiHarness::prepareProcess(); }

  void togglesFollowAndChangeTheSystemAndTheStore() {
    TestEnv env;
    QTemporaryDir config;
    // The temporary config folder keeps the autostart entry out of the account that runs the test.
    XdgAutostart autostart(QStringLiteral("/usr/bin/lirano-vpn"), config.path());
    AppPrefsNotifier prefs(*env.store, &autostart);
    SettingsParts parts(env);
    Stage stage;
    QVERIFY(stage.load(env.clock, kSectionQml,
                       [&](UiContext &ui) { ui.settings = parts.with(&prefs); }));
    QTest::qWait(50);
    QVERIFY(!prefs.state().launchAtLogin);
    stage.shot(QStringLiteral("app_section_off"));

    QVERIFY(stage.click(QStringLiteral("launchAtLogin")));
    // The change finishes after the click has returned, so state and file are checked only once
    // the busy flag has dropped.
    QVERIFY(QTest::qWaitFor([&] { return !prefs.state().autostartBusy; }));
    QVERIFY(prefs.state().launchAtLogin);
    QVERIFY(QFile::exists(autostart.entryFile()));

    QVERIFY(stage.click(QStringLiteral("startMinimized")));
    QVERIFY(stage.click(QStringLiteral("connectOnStart")));
    // No wait is needed: the file is written in the background, but the store already answers with
    // the new values.
    QCOMPARE(env.store->getBool(keys::startMinimized), std::optional<bool>(true));
    QCOMPARE(env.store->getBool(keys::connectOnStart), std::optional<bool>(true));
    stage.shot(QStringLiteral("app_section_on"));

    // Keyboard: Tab to the first row, Space flips it back.
    stage.find("launchAtLogin")->forceActiveFocus();
    // Focus was set by code, so this covers the Space key and not the Tab order.
    QTest::keyClick(stage.window, Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return !prefs.state().launchAtLogin; }));
    // State and file are waited for separately, as one may change before the other.
    QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(autostart.entryFile()); }));

    // A new section over the same store shows what was chosen.
    AppPrefsNotifier again(*env.store, &autostart);
    QVERIFY(again.state().startMinimized);
    QVERIFY(again.state().connectOnStart);

    QVERIFY(stage.click(QStringLiteral("diagnosticsCard")));
    // Only the end is compared, so the folder or URL scheme before the file name does not matter.
    QVERIFY(stage.window->property("pushed").toString().endsWith("DiagnosticsScreen.qml"));
  }

  void aFailedAutostartChangeIsUndoneAndTold() {
    TestEnv env;
    // A runner of its own, because the one in `env` answers `reg` with success for the machine id.
    RecordingProcessRunner runner;
    runner.setResult(QStringLiteral("reg"), ProcessResult{}); // reg cannot run
    WindowsAutostart autostart(runner, QStringLiteral("C:\\LiranoVPN\\lirano-vpn.exe"));
    AppPrefsNotifier prefs(*env.store, &autostart);
    SettingsParts parts(env);
    Stage stage;
    QVERIFY(stage.load(env.clock, kSectionQml,
                       [&](UiContext &ui) { ui.settings = parts.with(&prefs); }));
    QVERIFY(stage.click(QStringLiteral("launchAtLogin")));
    // Waits for the attempt itself first; without this the busy check below could pass before the
    // change had begun. Other `reg` calls may be recorded too, so the first argument is compared,
    // and value(0) copes with a call that has none.
    QVERIFY(QTest::qWaitFor([&] {
      return std::any_of(runner.calls.begin(), runner.calls.end(),
                         [](const auto &c) { return c.arguments.value(0) == "add"; });
    }));
    QVERIFY(QTest::qWaitFor([&] { return !prefs.state().autostartBusy; }));
    // The switch was clicked on, but the failed write must leave the state off.
    QVERIFY(!prefs.state().launchAtLogin);
    QQuickItem *snack = stage.find(QStringLiteral("snack"));
    QVERIFY(snack && snack->isVisible());
    QCOMPARE(snack->property("text").toString(), AppPrefsNotifier::autostartFailed);
    stage.shot(QStringLiteral("app_section_autostart_failed"));
    QVERIFY(prefs.state().message.isEmpty()); // shown and cleared
  }

  void diagnosticsPageShowsTailsAndSaves() {
    TestEnv env;
    QDir().mkpath(env.paths.diagnosticLogDir);
    QFile debug(env.paths.debugLogFile());
    QVERIFY(debug.open(QIODevice::WriteOnly));
    // Lines run from 0 to 79, so a tail that really shows the end of the log finishes with number
    // 79. Each line is written with a newline, which the page's text must not end with for the
    // check below to hold.
    for (int i = 0; i < 80; ++i)
      debug.write("2026-03-01 09:05:07.042: STARTUP: строка " + QByteArray::number(i) + "\n");
    debug.close();
    QTemporaryDir out;
    DiagnosticsNotifier diagnostics(DiagnosticsDeps{env.paths,
                                                    *env.store,
                                                    *env.secure,
                                                    env.clock,
                                                    QStringLiteral("1.0.0"),
                                                    QStringLiteral("Linux"),
                                                    out.path(),
                                                    {}});
    QString opened;
    SettingsParts parts(env);
    Stage stage;
    QVERIFY(stage.load(env.clock, kDiagnosticsQml, [&](UiContext &ui) {
      ui.settings =
          parts.with(nullptr, &diagnostics, [&](const QString &folder) { opened = folder; });
    }));
    // The tail arrives after the page has loaded, and the item is looked up again on each round
    // because it may not exist at first.
    QVERIFY(QTest::qWaitFor([&] {
      return stage.find("debugTail") &&
             stage.find("debugTail")->property("text").toString().endsWith("строка 79");
    }));
    // Nothing wrote a health log in this test, so the page shows its text for an empty one.
    QCOMPARE(stage.find("healthTail")->property("text").toString(), DiagnosticsNotifier::emptyLog);
    // The button is already in the tree but stays hidden until a report has been saved.
    QVERIFY(!stage.find("openFolderButton")->isVisible());
    stage.shot(QStringLiteral("diagnostics_page"));

    QVERIFY(stage.click(QStringLiteral("saveReportButton")));
    QVERIFY(QTest::qWaitFor([&] { return diagnostics.state().savedPath.has_value(); }));
    QVERIFY(QFile::exists(*diagnostics.state().savedPath));
    // Visibility is waited for apart from the saved path, since the click below needs the button
    // on screen.
    QVERIFY(QTest::qWaitFor([&] { return stage.find("openFolderButton")->isVisible(); }));
    stage.shot(QStringLiteral("diagnostics_saved"));
    QVERIFY(stage.click(QStringLiteral("openFolderButton")));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link or be spelled differently.
    QCOMPARE(QDir(opened).canonicalPath(), QDir(out.path()).canonicalPath());
  }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// below for the program to link.
QTEST_MAIN(TestAppSection)
#include "tst_app_section.moc"
