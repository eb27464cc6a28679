// The settings tab and the per-process screen on the real QML, with the real settings
// controller and cascade key store against the reference backend; a screenshot of each state
// in <build>/screenshots/settings-*.png for review.
#include "core/platform/running_processes.h"
#include "core/storage/pref_keys.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/settings/settings_notifier.h"
#include "integration/session_fixture.h"
#include "screen_harness.h"
#include "settings_screen_model.h"
#include "ui/qml_plugins.h"

#include <QQuickItem>
#include <QTest>

using namespace lirano;

namespace {

// The processes "running now", fixed for the screenshots.
class FixedProcesses : public RunningProcessSource {
public:
  // Tests may change this list: processScreen appends obs64.exe to it and expects the screen to
  // show the new name only after a refresh.
  QStringList list{"chrome.exe", "Code.exe",     "explorer.exe",
                   "steam.exe",  "Telegram.exe", "WINWORD.EXE"};
  // Counts the calls of names(), so that processScreen can prove one read when the screen opens
  // and one more for a tap on refresh.
  int reads = 0;
  QCoro::Task<QStringList> names() override {
    ++reads;
    QStringList copy = list; // co_return moves from what it is given
    co_return copy;
  }
};

} // namespace

// The tests share one fixture and build on each other in the order they are declared. The switches
// leave bypass, ads and strict routing on, domains() leaves one entry in each list, and
// processScreen() leaves four programs in include mode; routingOptionsFollowTheScreens() then
// checks all of that. Moving a test or running one alone can change its result.
class TestSettingsScreen : public QObject {
  Q_OBJECT

  std::unique_ptr<test::SessionFixture> w;
  // Works on the store inside w, so it must go before w does; cleanupTestCase() sees to that
  // order.
  std::unique_ptr<SettingsNotifier> settings;
  std::unique_ptr<CascadeKeysNotifier> cascade;
  // Declared before h because the screen gets a plain pointer to it: members are destroyed in
  // reverse, so the source outlives the harness.
  FixedProcesses running;
  test::UiHarness h;
  // Kept from the set-up so that cascadeSwitchAndRefreshCard() can tell the backend which device
  // to provision.
  QString deviceId;

  // The same store the settings controller was given, so a check through it sees what the
  // controller wrote and not a second copy.
  PreferenceStore &store() { return *w->env.store; }
  // A reference to the controller's state; a before-and-after check has to copy it first, as
  // processScreen() does.
  const SettingsState &st() { return settings->state(); }
  QQuickItem *settingsTab() { return h.find("settingsTab"); }
  QObject *snack() { return h.find<QObject>("settingsSnack"); }
  QString snackText() { return snack()->property("text").toString(); }
  QString text(const QString &name) { return h.find<QObject>(name)->property("text").toString(); }
  // False both for an item that doesn't exist and for one that is hidden, directly or through a
  // parent. True doesn't mean that it is scrolled into view. A misspelt name therefore makes a
  // !shown() check pass.
  bool shown(const QString &name) {
    QQuickItem *item = h.find(name);
    return item && item->isVisible();
  }
  // Scrolls the settings list so that the item is in view, then clicks it.
  [[nodiscard]] bool clickInList(const QString &name) {
    QQuickItem *item = h.find(name);
    VERIFY2_OR_FALSE(item, qPrintable(name));
    auto *list = h.find<QQuickItem>("settingsList");
    // Mapped to the content item, not to the list, so the result doesn't depend on how far the
    // page is scrolled now. The point taken is halfway down the item.
    const QPointF inList = item->mapToItem(list->property("contentItem").value<QQuickItem *>(),
                                           QPointF(0, item->height() / 2));
    // Puts the item's middle at half the list's height, within the ends of the content. With a
    // list 800 high and content of 2000, a middle at 1500 gives contentY 1100, and one at 100
    // gives -300, held at 0. When the content is shorter than the list, as in a tall window, qMax
    // keeps the upper bound from going below the lower one.
    const qreal maxY = qMax(0.0, list->property("contentHeight").toReal() - list->height());
    list->setProperty("contentY", qBound(0.0, inList.y() - list->height() / 2, maxY));
    // Lets the event loop run so that the list can settle at its new position before the click is
    // aimed at the item.
    QTest::qWait(20);
    VERIFY_OR_FALSE(h.click(item));
    return true;
  }
  // The page stack's slide has ended: what a person sees is where the items are.
  [[nodiscard]] bool pageSettled() {
    // While the slide runs the items are still moving, and a click aimed at one of them could land
    // elsewhere.
    TRY_VERIFY_OR_FALSE(!h.find("pageStack")->property("busy").toBool());
    return true;
  }
  // Takes the common prefix of the field and its button: "bypassInput" stands for bypassInputField
  // and bypassInputAdd. The text is set as a property, without key events. True means only that
  // the button was clicked; whether the entry was accepted is for the caller to check.
  [[nodiscard]] bool typeAndAdd(const QString &input, const QString &typed) {
    h.find<QObject>(input + "Field")->setProperty("text", typed);
    VERIFY_OR_FALSE(clickInList(input + "Add"));
    return true;
  }
  QString field(const QString &input) { return text(input + "Field"); }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    w = std::make_unique<test::SessionFixture>();
    // With so long a delay the keys don't come by themselves during the test;
    // cascadeSwitchAndRefreshCard() hands them over when it has seen the loading form.
    w->server.setProvisioningDelay(100000); // a forced refresh keeps polling
    const int userId = w->signedInUser();
    w->activeSubscription(userId);
    w->bindThisComputer();
    deviceId = w->myDeviceId();
    settings = std::make_unique<SettingsNotifier>(
        SettingsDeps{store(), [this] { return std::make_unique<ApiClient>(w->apiContext()); }});
    // Gets the fixture's clock, so a test moves its polling on by advancing w->env.clock instead
    // of waiting in real time.
    cascade = std::make_unique<CascadeKeysNotifier>(
        CascadeDeps{*w->api, *w->env.secure, w->fingerprint, w->env.clock});

    QVERIFY(h.load(w->env.clock, [this](UiContext &ui) {
      ui.settings = [this]() -> std::optional<SettingsScreenDeps> {
        return SettingsScreenDeps{*settings, *cascade, &running};
      };
    }));
    h.window->resize(460, 900);
    // The harness is loaded first and the session set afterwards: a signed-in record with a device
    // is what brings up the main screen awaited below.
    test::ScriptedSession::Record r;
    r.status = AuthStatus::authenticated;
    r.hasDevice = true;
    h.session.set(r);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    // The tab stays in front from here on; the later tests look for their items without opening it
    // again.
    QVERIFY(h.click("tabButton2"));
    QTRY_VERIFY(settingsTab()->isVisible());
  }

  void cleanupTestCase() {
    // The engine goes first because its QML objects use both controllers, then the controllers,
    // and last the fixture that holds their store, API client and clock.
    h.engine.reset();
    cascade.reset();
    settings.reset();
    w.reset();
  }

  // Every item in its place with the stored defaults; the footer from the build.
  void defaults() {
    // These hold only while no switch has been touched, so this test has to come before
    // switches().
    QCOMPARE(h.find("bypassRuCardSwitch")->property("checked").toBool(), true);
    QCOMPARE(h.find("autoFallbackCardSwitch")->property("checked").toBool(), true);
    QCOMPARE(h.find("cascadeCardSwitch")->property("checked").toBool(), true);
    QCOMPARE(h.find("adBlockingCardSwitch")->property("checked").toBool(), false);
    QCOMPARE(h.find("strictRouteCardSwitch")->property("checked").toBool(), false);
    QVERIFY(shown("refreshCard"));
    QCOMPARE(text("refreshCardTitle"), QStringLiteral("Обновить конфигурацию серверов"));
    QCOMPARE(text("processCardSubtitle"), QStringLiteral("Выключено"));
    QTRY_COMPARE(text("versionFooter"), QStringLiteral("ЛираноVPN 1.0.0 (1)"));
    // Back to 900 after the shot, so that the following tests scroll a page of ordinary height.
    h.window->resize(460, 2300); // the whole list for review
    h.shot("settings-default");
    h.window->resize(460, 900);
  }

  // The footer is empty until the version has been read.
  void footerEmptyUntilRead() {
    // Made outside QML, so nobody calls componentComplete() for it; the test does so by hand. The
    // text is still empty right after that call because the version arrives later, while
    // QTRY_COMPARE runs the event loop.
    SettingsScreenModel model;
    model.use({*settings, *cascade, nullptr});
    QCOMPARE(model.versionText(), QString());
    model.componentComplete();
    QCOMPARE(model.versionText(), QString());
    QTRY_COMPARE(model.versionText(), QStringLiteral("ЛираноVPN 1.0.0 (1)"));
  }

  // Each switch calls its operation, stores its key and tells the user for 2 seconds.
  void switches_data() {
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("message");
    // A row only clicks the switch, which flips whatever the row before left. "bypass off" must
    // come before "bypass on": swapped, the first click would turn the switch off while the row
    // expects it on.
    QTest::newRow("bypass off") << "bypassRuCard" << keys::bypassRu << false
                                << "Прямое подключение выключено. Применится при следующем "
                                   "подключении.";
    QTest::newRow("bypass on") << "bypassRuCard" << keys::bypassRu << true
                               << "Прямое подключение включено. Применится при следующем "
                                  "подключении.";
    QTest::newRow("fallback off") << "autoFallbackCard" << keys::autoFallback << false
                                  << "Автопереключение выключено";
    QTest::newRow("ads on") << "adBlockingCard" << keys::adBlocking << true
                            << "Фильтрация включена. Применится при следующем подключении.";
    QTest::newRow("strict on") << "strictRouteCard" << keys::strictRoute << true
                               << "Строгая маршрутизация включена. Применится при следующем "
                                  "подключении.";
  }
  void switches() {
    QFETCH(QString, card);
    QFETCH(QString, key);
    QFETCH(bool, after);
    QFETCH(QString, message);
    QVERIFY(clickInList(card + "Switch"));
    // The store answers with an optional, so a key that was never written fails the check even
    // where the expected value is false.
    QTRY_COMPARE(store().getBool(key), std::optional<bool>(after));
    QCOMPARE(h.find(card + "Switch")->property("checked").toBool(), after);
    QVERIFY(snack()->property("visible").toBool());
    QCOMPARE(snackText(), message);
    QCOMPARE(snack()->property("durationMs").toInt(), 2000);
  }

  // Cascade off hides the refresh card at once; on shows it in its loading form (a forced
  // refresh runs), and tapping it then opens nothing.
  void cascadeSwitchAndRefreshCard() {
    QVERIFY(clickInList("cascadeCardSwitch"));
    QVERIFY(!st().cascadeEnabled);
    QVERIFY(!shown("refreshCard"));
    QCOMPARE(snackText(), QStringLiteral("Каскадное подключение выключено"));
    // Switching off asks the backend for nothing. The zero is also the base for the count of
    // exactly 1 below, so no earlier test may start a cascade refresh.
    QCOMPARE(w->server.requestCount("/vpn-keys/cascade/list"), 0);

    QVERIFY(clickInList("cascadeCardSwitch"));
    QVERIFY(st().cascadeEnabled);
    QCOMPARE(snackText(), QStringLiteral("Каскадное подключение включено"));
    QTRY_VERIFY(cascade->state().isLoading);
    QVERIFY(shown("refreshCard"));
    QTRY_COMPARE(text("refreshCardTitle"),
                 QStringLiteral("Идёт обновление конфигурации серверов…"));
    QCOMPARE(text("refreshCardSubtitle"), QStringLiteral("Может занять до 1.5 минут."));
    QTRY_COMPARE(w->server.requestCount("/vpn-keys/cascade/list"), 1);
    h.shot("settings-cascade-refreshing");

    QVERIFY(clickInList("refreshCard"));
    // Gives a dialog time to appear; checked at once, its absence would prove nothing.
    QTest::qWait(50);
    QVERIFY(!h.find<QObject>("refreshDialog")->property("visible").toBool());

    // The keys come; the card returns.
    w->server.provisionCascade(deviceId);
    // The lambda runs at each try and moves the test clock 3 seconds on before it looks, so five
    // tries cover 15 seconds of polling in a fraction of that time. The 10000 is the limit in real
    // milliseconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          w->env.clock.advance(Millis(3000));
          return !cascade->state().isLoading;
        }(),
        10000);
    QTRY_COMPARE(text("refreshCardTitle"), QStringLiteral("Обновить конфигурацию серверов"));
    // The next test relies on these keys: with them in place its forced refresh ends without the
    // clock being advanced.
    QVERIFY(cascade->state().keys.has_value());
  }

  // The confirmation: "Отмена" starts nothing; "Обновить" starts a forced refresh and says so
  // for 4 seconds.
  void refreshConfirmation() {
    // The server's count runs on over the tests, so this one compares with the value at its start.
    const int before = w->server.requestCount("/vpn-keys/cascade/list");
    QVERIFY(clickInList("refreshCard"));
    auto *dialog = h.find<QObject>("refreshDialog");
    // "opened" turns true only when the dialog's entry has ended, so its buttons are in place for
    // the click; "visible" below stays true until it has fully closed.
    QTRY_VERIFY(dialog->property("opened").toBool());
    h.shot("settings-refresh-confirm");
    QVERIFY(h.click(h.find("refreshCancel")));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QTest::qWait(50);
    QCOMPARE(w->server.requestCount("/vpn-keys/cascade/list"), before);
    QVERIFY(!cascade->state().isLoading);

    QVERIFY(clickInList("refreshCard"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(h.click(h.find("refreshConfirm")));
    // With keys at hand the refresh may begin and end between two tries, and isLoading would never
    // be seen true. The request count catches that case.
    QTRY_VERIFY(cascade->state().isLoading ||
                w->server.requestCount("/vpn-keys/cascade/list") > before);
    QCOMPARE(snackText(),
             QStringLiteral("Обновление конфигурации запущено. Может занять до 1.5 минут."));
    QCOMPARE(snack()->property("durationMs").toInt(), 4000);
    QTRY_VERIFY(!cascade->state().isLoading); // keys are there now: one request
  }

  // Domains: trimmed with their letters kept; blank input ignored; a listed one clears the
  // field; a lone dot refused with a message; removal by the close mark.
  void domains() {
    QVERIFY(typeAndAdd("bypassInput", "  My.Bank.TEST \t"));
    QCOMPARE(st().customBypassDomains, QStringList{"My.Bank.TEST"});
    QCOMPARE(field("bypassInput"), QString());
    QCOMPARE(store().getStringList(keys::bypassDomains),
             std::optional(QStringList{"My.Bank.TEST"}));

    // The field keeps its three spaces: blank input is left alone, while an entry that is listed
    // already clears the field.
    QVERIFY(typeAndAdd("bypassInput", "   "));
    QCOMPARE(field("bypassInput"), QStringLiteral("   "));
    QCOMPARE(st().customBypassDomains.size(), 1);

    QVERIFY(typeAndAdd("bypassInput", "My.Bank.TEST"));
    QCOMPARE(field("bypassInput"), QString());
    QCOMPARE(st().customBypassDomains, QStringList{"My.Bank.TEST"});

    // Trimming leaves ".", which names no domain. The field keeps the input so that the user can
    // correct it.
    QVERIFY(typeAndAdd("bypassInput", " . "));
    QCOMPARE(field("bypassInput"), QStringLiteral(" . "));
    QCOMPARE(st().customBypassDomains, QStringList{"My.Bank.TEST"});
    QCOMPARE(snackText(), QStringLiteral("Введите домен, например example.com"));
    h.find<QObject>("bypassInputField")->setProperty("text", QString());

    // A leading dot is accepted and stored as typed; the refusal above is for a dot with nothing
    // after it.
    QVERIFY(typeAndAdd("bypassInput", ".corp.test"));
    QCOMPARE(st().customBypassDomains, (QStringList{"My.Bank.TEST", ".corp.test"}));

    // Enter submits too.
    auto *blockField = h.find("blockInputField");
    QVERIFY(clickInList("blockInputField"));
    // The key press is sent to the window, which passes it to the item with active focus, so the
    // field must hold the focus before Return is pressed.
    blockField->forceActiveFocus();
    blockField->setProperty("text", QStringLiteral("ads.tracker.test"));
    QTest::keyClick(h.window, Qt::Key_Return);
    QCOMPARE(st().blockedDomains, QStringList{"ads.tracker.test"});
    QCOMPARE(blockField->property("text").toString(), QString());
    QVERIFY(typeAndAdd("blockInput", "spam.test"));

    // In the tall window the chips are in view without scrolling, so plain h.click() is enough for
    // the removals below.
    h.window->resize(460, 2300);
    QTRY_VERIFY(h.find("remove_spam.test"));
    h.shot("settings-domains");
    QVERIFY(h.click(h.find("remove_spam.test")));
    QCOMPARE(st().blockedDomains, QStringList{"ads.tracker.test"});
    QVERIFY(h.click(h.find("remove_My.Bank.TEST")));
    // The entry left here, and ads.tracker.test in the other list, are what
    // routingOptionsFollowTheScreens() expects.
    QCOMPARE(st().customBypassDomains, QStringList{".corp.test"});
    QCOMPARE(store().getStringList(keys::bypassDomains), std::optional(QStringList{".corp.test"}));
    h.window->resize(460, 900);
  }

  // The per-process screen: modes, manual input with its rules, search chips, running
  // processes, removal and "Применить".
  void processScreen() {
    QVERIFY(clickInList("processCard"));
    QTRY_VERIFY(h.find("processTunnelScreen"));
    QTRY_VERIFY(h.find("processTunnelScreen")->isVisible());
    QVERIFY(pageSettled());
    QCOMPARE(running.reads, 1); // read as the screen opens
    QVERIFY(shown("disabledText"));
    QCOMPARE(text("disabledText"), QStringLiteral("Все процессы идут через VPN"));
    QVERIFY(!shown("processBody"));
    h.shot("settings-process-disabled");

    // A click on the page's empty part reaches nothing of the settings tab beneath it.
    {
      const SettingsState before = st();
      auto *blank = h.find("disabledText");
      // Nine clicks down the middle of the page, 50 pixels apart, from 240 above the text's top
      // edge to 160 below it.
      const QPointF p = blank->mapToScene(QPointF(blank->width() / 2, -40));
      for (int dy = -200; dy <= 200; dy += 50)
        QTest::mouseClick(h.window, Qt::LeftButton, {}, (p + QPointF(0, dy)).toPoint());
      QTest::qWait(50);
      QVERIFY(st() == before);
      // Still the one page: a click that got through to processCard beneath could have opened a
      // second.
      QCOMPARE(h.find("pageStack")->property("depth").toInt(), 1);
      QVERIFY(!h.find<QObject>("refreshDialog")->property("visible").toBool());
    }

    QVERIFY(h.click("mode1"));
    QCOMPARE(st().processTunnelMode, SplitTunnelMode::exclude);
    QCOMPARE(store().getInt(keys::processTunnelMode), std::optional<qint64>(1));
    QTRY_VERIFY(shown("processBody"));
    QCOMPARE(text("caption"), QStringLiteral("Эти процессы НЕ будут идти через VPN:"));
    QVERIFY(shown("emptyText"));
    QCOMPARE(text("emptyText"), QStringLiteral("Нет процессов"));

    // The click is skipped when the text couldn't be set. No scrolling here: these items are on
    // the process page, not in settingsList.
    auto add = [&](const QString &typed) {
      return h.setText("manualField", typed) && h.click("manualAdd");
    };
    QVERIFY(add("Telegram"));
    QVERIFY(add("OUTLOOK.EXE"));
    QVERIFY(add("  C:\\Games\\My Game "));
    // Surrounding blanks go and ".exe" is added where it is missing: "Telegram" becomes
    // "Telegram.exe", and the path keeps its inner space. "OUTLOOK.EXE" has the ending in capitals
    // and stays as typed.
    QCOMPARE(st().processTunnelApps,
             (QStringList{"Telegram.exe", "OUTLOOK.EXE", "C:\\Games\\My Game.exe"}));
    QCOMPARE(text("manualField"), QString());
    // Unlike the domain fields, which clear on an entry that is listed already.
    QVERIFY(add("Telegram.exe")); // listed already: the input keeps it
    QCOMPARE(text("manualField"), QStringLiteral("Telegram.exe"));
    QCOMPARE(st().processTunnelApps.size(), 3);
    QVERIFY(h.setText("manualField", QString()));
    QVERIFY(!shown("emptyText"));
    h.shot("settings-process-exclude-list");

    // Search: label and key; a listed chip is selected and inert; another is appended.
    h.find<QObject>("searchField")->setProperty("text", "tele");
    QTRY_VERIFY(shown("predefinedChips"));
    QVERIFY(shown("app_Telegram.exe"));
    QTest::qWait(50);
    QCOMPARE(h.find("app_Telegram.exe")->property("selected").toBool(), true);
    QVERIFY(h.click("app_Telegram.exe"));
    QCOMPARE(st().processTunnelApps.size(), 3);
    // None of the three file names expected here contains this word, so the match must come from
    // the chips' labels.
    h.find<QObject>("searchField")->setProperty("text", "Яндекс");
    QTRY_VERIFY(h.find("app_YandexMusic.exe"));
    QTest::qWait(50); // the chips' flow lays out
    QVERIFY(h.find("app_browser.exe") && h.find("app_YandexDisk.exe"));
    QVERIFY(h.click("app_YandexMusic.exe"));
    QCOMPARE(st().processTunnelApps.last(), QStringLiteral("YandexMusic.exe"));
    QTRY_COMPARE(h.find("app_YandexMusic.exe")->property("selected").toBool(), true);
    QVERIFY(shown("searchClear"));
    h.shot("settings-process-search");
    QVERIFY(h.click("searchClear"));
    QTRY_VERIFY(!shown("predefinedChips"));
    QCOMPARE(text("searchField"), QString());

    // Running now: every name while nothing is searched; tapping adds; refreshed on demand.
    QTest::qWait(50);
    QVERIFY(shown("running_Code.exe"));
    QCOMPARE(h.find("running_Telegram.exe")->property("selected").toBool(), true);
    QVERIFY(h.click("running_Code.exe"));
    QCOMPARE(st().processTunnelApps.last(), QStringLiteral("Code.exe"));
    // Changes only the source; the screen learns of it when the refresh button makes it read
    // again, which the count of 2 confirms.
    running.list << QStringLiteral("obs64.exe");
    QVERIFY(h.click("runningRefresh"));
    QTRY_VERIFY(h.find("running_obs64.exe"));
    QCOMPARE(running.reads, 2);
    // Capitals find the lower-case explorer.exe, so the search ignores case, and it narrows the
    // running processes too.
    h.find<QObject>("searchField")->setProperty("text", "EXPL");
    QTRY_VERIFY(!h.find("running_Code.exe"));
    QTRY_VERIFY(shown("running_explorer.exe"));
    h.find<QObject>("searchField")->setProperty("text", QString());
    QTRY_VERIFY(h.find("running_Code.exe"));
    h.shot("settings-process-running");

    // Removal; modes keep the list.
    QVERIFY(h.click(h.find("remove_OUTLOOK.EXE")));
    QCOMPARE(st().processTunnelApps, (QStringList{"Telegram.exe", "C:\\Games\\My Game.exe",
                                                  "YandexMusic.exe", "Code.exe"}));
    QVERIFY(h.click("mode2"));
    QCOMPARE(st().processTunnelMode, SplitTunnelMode::include);
    QTRY_COMPARE(text("caption"), QStringLiteral("ТОЛЬКО эти процессы будут идти через VPN:"));
    QCOMPARE(st().processTunnelApps.size(), 4);
    // Switching off hides the list but doesn't empty it: all four programs are there again when
    // the mode returns.
    QVERIFY(h.click("mode0"));
    QTRY_VERIFY(!shown("processBody"));
    QVERIFY(h.click("mode2"));
    QTRY_VERIFY(shown("remove_Code.exe"));
    QCOMPARE(st().processTunnelApps.size(), 4);

    // "Применить": the reminder on the settings tab for 3 seconds, the page gone.
    QVERIFY(h.click("applyButton"));
    QTRY_VERIFY(!h.find("processTunnelScreen"));
    QCOMPARE(snackText(), QStringLiteral("Изменения вступят в силу после переподключения VPN"));
    QCOMPARE(snack()->property("durationMs").toInt(), 3000);
    QCOMPARE(text("processCardSubtitle"), QStringLiteral("Только: 4 процессов"));

    // The back button closes without a message; Esc too.
    QVERIFY(clickInList("processCard"));
    QTRY_VERIFY(h.find("processTunnelScreen"));
    QTRY_VERIFY(h.find("processTunnelScreen")->isVisible());
    QVERIFY(pageSettled());
    // The reminder from "Применить" lasts 3 seconds and may still be up. Hidden by hand, it can't
    // be mistaken for a message from the back button.
    snack()->setProperty("visible", false);
    QVERIFY(h.click("backButton"));
    QTRY_VERIFY(!h.find("processTunnelScreen"));
    QVERIFY(!snack()->property("visible").toBool());
  }

  // What the screens wrote is what a connection uses.
  void routingOptionsFollowTheScreens() {
    // Builds on the processes the previous test chose.
    const VpnRoutingOptions o = st().toRoutingOptions();
    // processScreen() ended in include mode, so the programs belong in this list and the excluded
    // one must be empty; the options never carry the same choice in both.
    QCOMPARE(o.includedProcesses, (QStringList{"Telegram.exe", "C:\\Games\\My Game.exe",
                                               "YandexMusic.exe", "Code.exe"}));
    QVERIFY(o.excludedProcesses.isEmpty());
    QCOMPARE(o.customBypassDomains, QStringList{".corp.test"});
    QCOMPARE(o.blockedDomains, QStringList{"ads.tracker.test"});
    // Left on by switches(): bypass was turned off and on again there, ads and strict routing were
    // turned on once.
    QVERIFY(o.adBlocking && o.strictRoute && o.bypassRussianDomains);
  }
};

// Supplies main(), which runs the private slots in the order they are declared. The .moc include
// after it is needed because a class with Q_OBJECT is defined in this .cpp.
QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
