// The home screen on the real QML, driven through a scripted session and scripted controllers:
// one screenshot per state in <build>/screenshots (home-*.png), the keyboard, the pickers, the
// opening steps, the header pages and the update dialog.
#include "screen_harness.h"
#include "support/test_env.h"
#include "ui/home/logic/home_source.h"
#include "ui/qml_plugins.h"
#include "ui/session/main_tab_index.h"

#include <QQuickItem>
#include <QTest>

using namespace lirano;

namespace {

// Records and intents set and read by the test.
class ScriptedHome : public HomeSource {
public:
  HomeState state;
  bool cascadeOn = false;
  QString country = QStringLiteral("auto");
  CascadeState keys;
  int support = 0;
  int inbox = 0;
  QList<RegionInfo> regionsAfterLoad;
  bool selectAnswer = true;
  std::optional<UpdateInfo> updateAnswer;
  QStringList calls;

  void set(HomeState next) {
    state = std::move(next);
    emit changed();
  }
  void touch() { emit changed(); }

  HomeState home() const override { return state; }
  bool cascadeEnabled() const override { return cascadeOn; }
  QString cascadeCountry() const override { return country; }
  CascadeState cascade() const override { return keys; }
  int supportUnread() const override { return support; }
  int notificationsUnread() const override { return inbox; }

  void toggle() override { calls << QStringLiteral("toggle"); }
  void disconnect() override { calls << QStringLiteral("disconnect"); }
  QCoro::Task<> loadRegions() override {
    calls << QStringLiteral("loadRegions");
    state.regions = regionsAfterLoad;
    emit changed();
    co_return;
  }
  QCoro::Task<bool> selectRegion(QString code) override {
    calls << QStringLiteral("selectRegion ") + code;
    co_return selectAnswer;
  }
  void loadExistingKey() override { calls << QStringLiteral("loadExistingKey"); }
  void persistFallbackState() override { calls << QStringLiteral("persistFallbackState"); }
  QCoro::Task<> ensureKeys(bool forceRefresh) override {
    calls << QStringLiteral("ensureKeys %1").arg(forceRefresh);
    co_return;
  }
  void setCascadeCountry(const QString &code) override {
    calls << QStringLiteral("setCascadeCountry ") + code;
  }
  void appLifecycle(const QString &change) override {
    calls << QStringLiteral("lifecycle ") + change;
  }
  QCoro::Task<std::optional<UpdateInfo>> checkUpdate() override {
    calls << QStringLiteral("checkUpdate");
    // A copy: QCoro moves from an lvalue given to co_return.
    std::optional<UpdateInfo> answer = updateAnswer;
    co_return answer;
  }
  void refreshCountsIfStale() override {}
  void refreshSupportUnread() override { calls << QStringLiteral("refreshSupportUnread"); }
  void refreshInbox() override { calls << QStringLiteral("refreshInbox"); }
  void openExternally(const QUrl &url) override {
    calls << QStringLiteral("open ") + url.toString();
  }
};

User user(const QDateTime &now, bool active = true, bool superuser = false) {
  User u;
  u.username = QStringLiteral("ivan");
  u.isSuperuser = superuser;
  u.subscriptionPlan = QStringLiteral("plan_3");
  u.subscriptionExpiresAt = active ? now.addDays(20) : now.addDays(-2);
  return u;
}

RegionInfo region(const QString &code, const QString &name, std::optional<int> ping) {
  RegionInfo r;
  r.code = code;
  r.name = name;
  r.pingMs = ping;
  return r;
}

VpnKey vpnKey() {
  VpnKey k;
  k.id = 7;
  k.connectionKey = QStringLiteral("vless://id@127.0.0.1:443");
  return k;
}

QList<RegionInfo> regions() {
  return {region("nl", "Нидерланды", 42), region("de", "Германия", 95),
          region("fi", "Финляндия", -1), region("tr", "Турция", std::nullopt),
          region("us", "США", 180)};
}

CascadeCountry country(const QString &code, const QString &label, const QString &emoji) {
  CascadeCountry c;
  c.country = code;
  c.label = label;
  c.emoji = emoji;
  return c;
}

} // namespace

class TestHomeScreen : public QObject {
  Q_OBJECT

  test::TestEnv env;
  test::UiHarness h;
  ScriptedHome *home = nullptr;

  // Signed in; `bound`: this computer is a device of the account.
  void signIn(bool bound, bool active = true, bool superuser = false) {
    test::ScriptedSession::Record r;
    r.status = AuthStatus::authenticated;
    r.user = user(env.clock.now(), active, superuser);
    r.hasDevice = bound;
    h.session.set(r);
  }
  QQuickItem *find(const char *name) const { return h.find(QString::fromLatin1(name)); }
  bool shown(const char *name) const {
    QQuickItem *item = find(name);
    return item && item->isVisible();
  }
  QString text(const char *name, const char *property = "text") const {
    QQuickItem *item = find(name);
    return item ? item->property(property).toString() : QString();
  }
  QString snack() const { return shown("homeSnack") ? text("homeSnack") : QString(); }
  void hideSnack() const {
    if (QQuickItem *s = find("homeSnack"))
      s->setVisible(false);
  }
  // The screen's sheets and dialog ("regionPicker", "cascadePicker", "updateDialog").
  QObject *popup(const char *name) const {
    QQuickItem *screen = find("homeTab");
    return screen ? screen->property(name).value<QObject *>() : nullptr;
  }
  // An item inside one of them (its content, header or footer).
  QQuickItem *inPopup(const char *popupName, const char *name) const {
    QObject *p = popup(popupName);
    auto *content = p ? p->property("contentItem").value<QQuickItem *>() : nullptr;
    QObject *root = content && content->parentItem() ? content->parentItem() : p;
    return qobject_cast<QQuickItem *>(test::UiHarness::findIn(root, QString::fromLatin1(name)));
  }
  bool opened(const char *name) const {
    QObject *p = popup(name);
    return p && p->property("opened").toBool();
  }
  // Closed and its exit transition over (a click meanwhile would land on its overlay).
  bool gone(const char *name) const {
    QObject *p = popup(name);
    return p && !p->property("visible").toBool();
  }
  void key(Qt::Key k) const { QTest::keyClick(h.window, k); }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    home = new ScriptedHome;
    QVERIFY(h.load(env.clock, [this](UiContext &ui) {
      home->setParent(&ui);
      ui.home = [this] { return std::optional<HomeScreenDeps>(HomeScreenDeps{*home}); };
    }));
    HomeState start;
    start.isLoadingKey = false;
    home->state = start;
    signIn(false);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    QTRY_VERIFY(find("homeTab"));
  }

  // After the first frame: the key, then the version check; the fallback flag is mirrored
  // from then on.
  void openingSteps() {
    QTRY_VERIFY(home->calls.contains("checkUpdate"));
    QCOMPARE(home->calls.indexOf("loadExistingKey"), 0);
    QVERIFY(!home->calls.join(',').contains("ensureKeys")); // cascade is off
    home->calls.clear();
    HomeState s = home->state;
    s.isOnFallback = true;
    home->set(s);
    s.stats.duration = std::chrono::seconds(1);
    home->set(s); // no change of the flag: told once
    s.isOnFallback = false;
    home->set(s);
    QCOMPARE(home->calls, (QStringList{"persistFallbackState", "persistFallbackState"}));
    home->calls.clear();
  }

  // No key and not bound: dimmed "НЕ ПРИВЯЗАНО", the banner, and a tap (Enter on the focused
  // button) only tells how to bind.
  void notBound() {
    QTRY_VERIFY(find("connectButton")->hasActiveFocus());
    QCOMPARE(text("connectButton", "label"), QStringLiteral("НЕ ПРИВЯЗАНО"));
    QCOMPARE(find("canImage")->property("opacity").toDouble(), 0.3);
    QVERIFY(shown("noDeviceBanner"));
    QCOMPARE(text("statusTitle"), QStringLiteral("Не защищено"));
    QVERIFY(!shown("statistics") && !shown("disconnectButton") && !shown("fallbackPill"));
    h.shot("home-disconnected-no-key-unbound");
    key(Qt::Key_Return);
    QTRY_COMPARE(snack(), QStringLiteral("Привяжите устройство во вкладке \"Подписка\""));
    QVERIFY(!home->calls.contains("toggle"));
    hideSnack();

    // The last error says the server is down: the tap says so.
    HomeState s = home->state;
    s.errorMessage = QStringLiteral("Сервер недоступен");
    home->set(s);
    QVERIFY(shown("errorBox"));
    h.shot("home-server-down");
    key(Qt::Key_Space);
    QTRY_COMPARE(snack(), QStringLiteral("Сервер недоступен. Подключение из кэша невозможно."));
    hideSnack();

    // The banner's button opens the subscription tab.
    QVERIFY(h.click(find("noDeviceSubscription")));
    QTRY_COMPARE(h.ui->mainTabProvider()->index(), 1);
    h.ui->mainTabProvider()->setIndex(0);
    QTRY_VERIFY(find("homeTab")->isVisible());
    QTRY_VERIFY(find("connectButton")->hasActiveFocus());
  }

  // Bound with a key: "ПОДКЛЮЧИТЬ" at full opacity, the region row, and Enter toggles.
  void hasKey() {
    signIn(true);
    HomeState s;
    s.isLoadingKey = false;
    s.currentKey = vpnKey();
    s.regions = regions();
    s.selectedRegionCode = QStringLiteral("nl");
    s.deviceDisplayName = QStringLiteral("Windows TESTPC");
    s.deviceType = QStringLiteral("computer");
    home->support = 2;
    home->inbox = 5;
    home->set(s);
    QCOMPARE(text("connectButton", "label"), QStringLiteral("ПОДКЛЮЧИТЬ"));
    QCOMPARE(find("canImage")->property("opacity").toDouble(), 1.0);
    QVERIFY(!shown("noDeviceBanner") && !shown("errorBox"));
    QCOMPARE(text("selectorText"), QStringLiteral("Нидерланды"));
    QVERIFY(shown("selectorArrow") && shown("deviceRow"));
    QVERIFY(shown("supportButtonBadge") && shown("notificationsButtonBadge"));
    h.shot("home-disconnected-has-key");
    key(Qt::Key_Enter);
    QCOMPARE(home->calls.count("toggle"), 1);
    QVERIFY(h.click(find("connectButton")));
    QCOMPARE(home->calls.count("toggle"), 2);
    home->calls.clear();
  }

  void connecting() {
    HomeState s = home->state;
    s.vpnStatus = VpnStatus::connecting;
    home->set(s);
    QCOMPARE(text("connectButton", "label"), QStringLiteral("ОТКРЫВАЕМ..."));
    QCOMPARE(text("statusTitle"), QStringLiteral("Подключение..."));
    QVERIFY(shown("connectSpinner"));
    QVERIFY(find("homeTab")->property("pulse").toDouble() >= 0);
    h.shot("home-connecting");
    key(Qt::Key_Return); // busy: nothing
    QVERIFY(home->calls.isEmpty());
  }

  void connected() {
    HomeState s = home->state;
    s.vpnStatus = VpnStatus::connected;
    s.stats.rx = 5 * 1024 * 1024 + 300 * 1024;
    s.stats.tx = 812 * 1024;
    s.stats.duration = std::chrono::seconds(754);
    home->set(s);
    QCOMPARE(text("connectButton", "label"), QStringLiteral("ПОДКЛЮЧЕНО"));
    QCOMPARE(text("statusTitle"), QStringLiteral("Защищено"));
    QCOMPARE(text("statusSubtitle"), QStringLiteral("ЛираноVPN · 00:12:34"));
    QVERIFY(shown("statistics") && shown("satellite") && shown("disconnectButton"));
    QCOMPARE(text("statDownload"), QStringLiteral("5.3 MB"));
    QCOMPARE(text("statTime"), QStringLiteral("00:12:34"));
    // The region cannot be changed while connected.
    QVERIFY(!shown("selectorArrow"));
    QVERIFY(h.click(find("regionSelector")));
    QVERIFY(!opened("regionPicker"));
    h.shot("home-connected");
    QVERIFY(h.click(find("disconnectButton")));
    QCOMPARE(home->calls, QStringList{"disconnect"});
    home->calls.clear();

    // On a temporary server: the orange pill.
    s.isOnFallback = true;
    home->set(s);
    QVERIFY(shown("fallbackPill"));
    h.shot("home-fallback-pill");
    s.isOnFallback = false;
    s.vpnStatus = VpnStatus::disconnected;
    s.stats = {};
    home->set(s);
    home->calls.clear();
  }

  // A lapsed subscription without a key: "ПОДПИСКА ИСТЕКЛА" and the orange box with "Продлить".
  void expired() {
    signIn(true, false);
    HomeState s;
    s.isLoadingKey = false;
    s.errorMessage = QStringLiteral("Подписка истекла. Продлите подписку.");
    home->set(s);
    QCOMPARE(text("connectButton", "label"), QStringLiteral("ПОДПИСКА ИСТЕКЛА"));
    QVERIFY(shown("expiredBox") && shown("renewButton") && !shown("errorBox"));
    QCOMPARE(text("selectorText"), QStringLiteral("Выберите регион"));
    h.shot("home-expired-error");
    QVERIFY(h.click(find("renewButton")));
    QTRY_COMPARE(snack(), QStringLiteral("Перейдите во вкладку \"Подписка\" для продления"));
    QCOMPARE(find("homeSnack")->property("durationMs").toInt(), 3000);
    hideSnack();
    signIn(true);
  }

  // The region picker: loaded first when empty; "Нет доступных регионов" when still empty; the
  // automatic row waits for a latency; a refused region says so.
  void regionPicker() {
    HomeState s;
    s.isLoadingKey = false;
    s.currentKey = vpnKey();
    home->set(s);
    home->calls.clear();
    QVERIFY(h.click(find("regionSelector")));
    QTRY_COMPARE(snack(), QStringLiteral("Нет доступных регионов"));
    QCOMPARE(home->calls, QStringList{"loadRegions"});
    QVERIFY(!opened("regionPicker"));
    hideSnack();

    home->regionsAfterLoad = {region("nl", "Нидерланды", std::nullopt),
                              region("de", "Германия", std::nullopt)};
    home->calls.clear();
    QVERIFY(h.click(find("regionSelector")));
    QTRY_VERIFY(opened("regionPicker"));
    QCOMPARE(inPopup("regionPicker", "automaticRow")->property("subtitle").toString(),
             QStringLiteral("Определение..."));
    QVERIFY(h.click(inPopup("regionPicker", "automaticRow")));
    QVERIFY(opened("regionPicker")); // nothing measured: nothing happens
    QCOMPARE(home->calls, QStringList{"loadRegions"});

    s = home->state;
    s.regions = regions();
    s.selectedRegionCode = QStringLiteral("de");
    home->set(s);
    QCOMPARE(inPopup("regionPicker", "automaticRow")->property("subtitle").toString(),
             QStringLiteral("Случайная страна"));
    QTest::qWait(300); // the sheet's slide
    h.shot("home-region-picker");
    QVERIFY(h.click(inPopup("regionPicker", "automaticRow")));
    QTRY_VERIFY(gone("regionPicker"));
    const QString picked = home->calls.last();
    QVERIFY2(picked == "selectRegion nl" || picked == "selectRegion de" ||
                 picked == "selectRegion us",
             qPrintable(picked));

    // Esc closes the sheet; a refused region is told.
    QVERIFY(h.click(find("regionSelector")));
    QTRY_VERIFY(opened("regionPicker"));
    key(Qt::Key_Escape);
    QTRY_VERIFY(gone("regionPicker"));
    home->selectAnswer = false;
    QVERIFY(h.click(find("regionSelector")));
    QTRY_VERIFY(opened("regionPicker"));
    QVERIFY(h.click(inPopup("regionPicker", "regionRow_fi")));
    QTRY_COMPARE(snack(), QStringLiteral("Сервер недоступен. Попробуйте позже."));
    QCOMPARE(home->calls.last(), QStringLiteral("selectRegion fi"));
    home->selectAnswer = true;
    hideSnack();

    // While a switch runs, neither the button nor the selector reacts.
    QTRY_VERIFY(gone("regionPicker"));
    s.isRegionSwitching = true;
    home->set(s);
    home->calls.clear();
    QCOMPARE(text("selectorText"), QStringLiteral("Переключение..."));
    QVERIFY(h.click(find("regionSelector")));
    QVERIFY(h.click(find("connectButton")));
    QTest::qWait(50);
    QVERIFY2(home->calls.isEmpty(), qPrintable(home->calls.join(',')));
    QVERIFY(!opened("regionPicker"));
    s.isRegionSwitching = false;
    home->set(s);
  }

  // A server list of 50,000 regions: the sheet makes only the rows near its view, scrolling
  // makes the ones that come, the focused row stays focused while the sheet scrolls, and the
  // last region can be picked.
  void longRegionList() {
    constexpr int kRegions = 50000;
    HomeState s = home->state;
    s.regions.clear();
    for (int i = 0; i < kRegions; ++i)
      s.regions << region(QStringLiteral("r%1").arg(i), QStringLiteral("Регион %1").arg(i),
                          i % 300);
    home->set(s);
    QVERIFY(h.click(find("regionSelector")));
    QTRY_VERIFY(opened("regionPicker"));
    QQuickItem *list = inPopup("regionPicker", "regionRows");
    QVERIFY(list);
    const auto made = [list] {
      return list->property("rows").value<QQuickItem *>()->childItems().size();
    };
    QVERIFY2(made() < 100, qPrintable(QString::number(made())));
    QCOMPARE(list->height(), kRegions * 60.0);

    // Tab walks the rows in order, the sheet scrolling to each and making the ones that come.
    inPopup("regionPicker", "automaticRow")->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40; ++i) {
      key(Qt::Key_Tab);
      QCOMPARE(h.window->activeFocusItem()->objectName(), QStringLiteral("regionRow_r%1").arg(i));
    }
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    QVERIFY2(made() < 100, qPrintable(QString::number(made())));
    popup("regionPicker")->property("flickable").value<QQuickItem *>()->setProperty("contentY", 0);
    QVERIFY(QQuickTest::qWaitForPolish(h.window));

    QQuickItem *row = inPopup("regionPicker", "regionRow_r5");
    QVERIFY(row);
    row->forceActiveFocus(Qt::TabFocusReason);
    auto *page = popup("regionPicker")->property("flickable").value<QQuickItem *>();
    page->setProperty("contentY", page->property("contentY").toReal() + 4 * 60);
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    QVERIFY(row->hasActiveFocus());
    QCOMPARE(row->objectName(), QStringLiteral("regionRow_r5"));
    QCOMPARE(row->y(), 5 * 60.0);

    page->setProperty("contentY", page->property("contentHeight").toReal() - page->height());
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    QVERIFY2(made() < 100, qPrintable(QString::number(made())));
    QQuickItem *last = inPopup("regionPicker", "regionRow_r49999");
    QVERIFY(last);
    home->calls.clear();
    QVERIFY(h.click(last));
    QTRY_VERIFY(gone("regionPicker"));
    QCOMPARE(home->calls, QStringList{"selectRegion r49999"});
    s.regions = regions();
    home->set(s);
  }

  // Cascade on: the banner while the store loads and after it failed ("Повторить" forces a
  // refresh), the country selector and its picker.
  void cascade() {
    home->cascadeOn = true;
    home->country = QStringLiteral("germany");
    home->keys = CascadeState{}.copyWith({.isLoading = true});
    home->touch();
    QVERIFY(shown("cascadeBanner") && shown("cascadeSelector") && shown("cascadeRow"));
    QCOMPARE(text("selectorText"), QStringLiteral("Обновление конфигурации..."));
    h.shot("home-cascade-loading");

    home->keys = CascadeState{}.copyWith({.error = QStringLiteral("нет ответа")});
    home->touch();
    QVERIFY(shown("cascadeRetry"));
    QCOMPARE(text("selectorText"), QStringLiteral("Германия"));
    h.shot("home-cascade-failed");
    home->calls.clear();
    QVERIFY(h.click(find("cascadeRetry")));
    QTRY_COMPARE(home->calls, QStringList{"ensureKeys 1"});

    // No keys yet: the picker asks for them first, then offers the built-in list.
    home->calls.clear();
    QVERIFY(h.click(find("cascadeSelector")));
    QTRY_VERIFY(opened("cascadePicker"));
    QCOMPARE(home->calls, QStringList{"ensureKeys 0"});
    QVERIFY(inPopup("cascadePicker", "cascadeRow_netherlands"));
    key(Qt::Key_Escape);
    QTRY_VERIFY(gone("cascadePicker"));

    CascadeKeys keys;
    keys.countries = {country("auto", "", ""), country("finland", "Финляндия", "🇫🇮"),
                      country("germany", "Германия", "🇩🇪"), country("latvia", "", "")};
    home->keys = CascadeState{}.copyWith({.keys = keys});
    HomeState s = home->state;
    s.deviceDisplayName = QStringLiteral("Windows TESTPC");
    s.deviceType = QStringLiteral("laptop");
    home->set(s);
    QVERIFY(!shown("cascadeBanner"));
    home->calls.clear();
    QVERIFY(h.click(find("cascadeSelector")));
    QTRY_VERIFY(opened("cascadePicker"));
    QVERIFY(home->calls.isEmpty());
    QVERIFY(!inPopup("cascadePicker", "cascadeRow_netherlands"));
    QTest::qWait(300);
    h.shot("home-cascade-picker");
    QVERIFY(h.click(inPopup("cascadePicker", "cascadeRow_latvia")));
    QTRY_VERIFY(gone("cascadePicker"));
    QCOMPARE(home->calls, QStringList{"setCascadeCountry latvia"});

    // Connected through a relay: its id in capitals beside the cascade row.
    s.vpnStatus = VpnStatus::connected;
    s.cascadeRelayId = QStringLiteral("fi-r1");
    home->set(s);
    QCOMPARE(text("relayBadge", "visible"), QStringLiteral("true"));
    s.vpnStatus = VpnStatus::disconnected;
    home->set(s);
    home->cascadeOn = false;
    home->touch();
  }

  // The support button opens the support chat (the administrators' list for a superuser); the
  // counts are asked again when the page closes.
  void headerPages() {
    home->calls.clear();
    QVERIFY(h.click(find("supportButton")));
    QTRY_VERIFY(h.find("pageStack")->property("depth").toInt() == 1);
    key(Qt::Key_Escape);
    QTRY_COMPARE(home->calls, QStringList{"refreshSupportUnread"});
    QTRY_VERIFY(find("connectButton")->hasActiveFocus());

    QVERIFY(h.click(find("notificationsButton")));
    QTRY_VERIFY(h.find("pageStack")->property("depth").toInt() == 1);
    key(Qt::Key_Escape);
    QTRY_COMPARE(home->calls, (QStringList{"refreshSupportUnread", "refreshInbox"}));

    signIn(true, true, true);
    QCOMPARE(find("supportButton")->property("iconName").toString(),
             QStringLiteral("support_agent"));
    signIn(true);
  }

  // Hidden to the tray: the controller is told, and the animations stop.
  void hiddenWindow() {
    HomeState s = home->state;
    s.vpnStatus = VpnStatus::connected;
    home->set(s);
    QQuickItem *screen = find("homeTab");
    QTRY_VERIFY(screen->property("animating").toBool());
    home->calls.clear();
    h.window->hide();
    QTRY_VERIFY(!screen->property("animating").toBool());
    QCOMPARE(home->calls, QStringList{"lifecycle hidden"});
    const double orbit = screen->property("orbit").toDouble();
    QTest::qWait(100);
    QCOMPARE(screen->property("orbit").toDouble(), orbit);
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window));
    QTRY_VERIFY(screen->property("animating").toBool());
    QCOMPARE(home->calls, (QStringList{"lifecycle hidden", "lifecycle resumed"}));
    s.vpnStatus = VpnStatus::disconnected;
    home->set(s);
  }

  // The update dialog: the optional form closes with "Позже"; the mandatory one stays, also on
  // Esc, and "Скачать" opens the address.
  void updateDialog() {
    auto *model = find("homeTab")->property("model").value<QObject *>();
    QVERIFY(model);
    home->updateAnswer = UpdateInfo{"1.0.0", "1.2.0", "https://lirano.example/download",
                                    "Быстрее подключение, новые регионы.", false};
    home->calls.clear();
    QVERIFY(QMetaObject::invokeMethod(model, "checkForUpdate"));
    QTRY_VERIFY(opened("updateDialog"));
    QVERIFY(inPopup("updateDialog", "updateLater")->isVisible());
    QCOMPARE(inPopup("updateDialog", "updateVersion")->property("text").toString(),
             QStringLiteral("Версия 1.2.0 (у вас 1.0.0)"));
    QTest::qWait(250);
    h.shot("home-update-optional");
    QVERIFY(h.click(inPopup("updateDialog", "updateLater")));
    QTRY_VERIFY(gone("updateDialog"));
    QVERIFY(!home->calls.join(',').contains("open"));

    home->updateAnswer->isMandatory = true;
    QVERIFY(QMetaObject::invokeMethod(model, "checkForUpdate"));
    QTRY_VERIFY(opened("updateDialog"));
    QVERIFY(!inPopup("updateDialog", "updateLater")->isVisible());
    QVERIFY(inPopup("updateDialog", "updateNotice")
                ->property("text")
                .toString()
                .startsWith("Старая версия больше не поддерживается"));
    QTest::qWait(250);
    h.shot("home-update-mandatory");
    key(Qt::Key_Escape);
    QTest::qWait(100);
    QVERIFY(opened("updateDialog"));
    QVERIFY(h.click(inPopup("updateDialog", "updateDownload")));
    QCOMPARE(home->calls.last(), QStringLiteral("open https://lirano.example/download"));
    QTest::qWait(100);
    QVERIFY(opened("updateDialog"));
  }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
