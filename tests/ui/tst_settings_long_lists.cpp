// The settings tab with 100,000 domains in each of the user's lists: the tab is made on its
// first showing with only the chips in and near its view, scrolling makes the ones that come
// into view, the tab keeps its place, and removing one from the middle works, all on the real
// QML and the real settings controller. The per-process page's 100,000 programs likewise.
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

constexpr int kDomains = 100000;
// A 900-pixel page with a page's height made either side holds a few dozen 44-pixel chips.
constexpr int kMostChipsMade = 100;

QStringList numbered(const QString &pattern) {
  QStringList list;
  list.reserve(kDomains);
  for (int i = 0; i < kDomains; ++i)
    list << pattern.arg(i);
  return list;
}

QStringList domains(const QString &zone) {
  return numbered(QStringLiteral("host-%1.") + zone);
}

} // namespace

class TestSettingsLongLists : public QObject {
  Q_OBJECT

  std::unique_ptr<test::SessionFixture> w;
  std::unique_ptr<SettingsNotifier> settings;
  std::unique_ptr<CascadeKeysNotifier> cascade;
  test::UiHarness h;

  QQuickItem *page() { return h.find("settingsList"); }
  // Chips the list has made (they move to the rows in view as the page scrolls).
  int chipsMade(const QString &list) {
    return int(h.find(list)->property("rows").value<QQuickItem *>()->childItems().size());
  }
  // Scrolls the page so that row `index` of the list is in the middle of its view.
  [[nodiscard]] bool scrollTo(const QString &list, int index, QQuickItem *scrolled = nullptr) {
    QQuickItem *listItem = h.find(list);
    if (!scrolled)
      scrolled = page();
    auto *content = scrolled->property("contentItem").value<QQuickItem *>();
    const qreal top = listItem->mapToItem(content, QPointF(0, 0)).y();
    const qreal row =
        listItem->property("rowHeight").toReal() + listItem->property("spacing").toReal();
    scrolled->setProperty("contentY", top + index * row - scrolled->height() / 2);
    VERIFY_OR_FALSE(QQuickTest::qWaitForPolish(h.window));
    return true;
  }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    w = std::make_unique<test::SessionFixture>();
    const int userId = w->signedInUser();
    w->activeSubscription(userId);
    w->bindThisComputer();
    // Stored before the controller loads them, as after a long history of additions.
    w->env.store->setStringList(keys::bypassDomains, domains(QStringLiteral("bypass.test")));
    w->env.store->setStringList(keys::blockedDomains, domains(QStringLiteral("blocked.test")));
    w->env.store->setStringList(keys::processTunnelApps, numbered(QStringLiteral("prog-%1.exe")));
    w->env.store->setInt(keys::processTunnelMode, 1);
    settings = std::make_unique<SettingsNotifier>(SettingsDeps{
        *w->env.store, [this] { return std::make_unique<ApiClient>(w->apiContext()); }});
    cascade = std::make_unique<CascadeKeysNotifier>(
        CascadeDeps{*w->api, *w->env.secure, w->fingerprint, w->env.clock});
    QCOMPARE(settings->state().customBypassDomains.size(), kDomains);

    QVERIFY(h.load(w->env.clock, [this](UiContext &ui) {
      ui.settings = [this]() -> std::optional<SettingsScreenDeps> {
        return SettingsScreenDeps{*settings, *cascade, nullptr};
      };
    }));
    h.window->resize(460, 900);
    test::ScriptedSession::Record r;
    r.status = AuthStatus::authenticated;
    r.hasDevice = true;
    h.session.set(r);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    // The settings tab is made on its first showing, not with the main screen.
    QVERIFY(!h.find("settingsTab"));
    QVERIFY(h.click("tabButton2"));
    QTRY_VERIFY(h.find("settingsTab")->isVisible());
  }

  void cleanupTestCase() {
    h.engine.reset();
    cascade.reset();
    settings.reset();
    w.reset();
  }

  // Shown with every row counted in the page's height, but only a few chips made.
  void tabShowsWithFewChipsMade() {
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    for (const QString &list : {QStringLiteral("bypassList"), QStringLiteral("blockedList")}) {
      QCOMPARE(h.find(list)->property("count").toInt(), kDomains);
      QVERIFY2(chipsMade(list) <= kMostChipsMade, qPrintable(QString::number(chipsMade(list))));
    }
    QVERIFY(page()->property("contentHeight").toReal() > 2 * kDomains * 44);
    // The first chips are near the top of the page: made; the blocked list is far below: none.
    QVERIFY(h.find("remove_host-0.bypass.test"));
    QVERIFY(!h.find("remove_host-0.blocked.test"));
  }

  // Scrolling deep into either list makes the chips that come into view, no more.
  void scrollingMakesChipsAsTheyComeIntoView() {
    QVERIFY(scrollTo(QStringLiteral("bypassList"), 50000));
    QTRY_VERIFY(h.find("remove_host-50000.bypass.test"));
    QVERIFY(!h.find("remove_host-0.bypass.test"));
    QVERIFY(chipsMade(QStringLiteral("bypassList")) <= kMostChipsMade);

    QVERIFY(scrollTo(QStringLiteral("blockedList"), kDomains - 1));
    QTRY_VERIFY(h.find(QStringLiteral("remove_host-%1.blocked.test").arg(kDomains - 1)));
    QVERIFY(chipsMade(QStringLiteral("blockedList")) <= kMostChipsMade);
    QVERIFY(chipsMade(QStringLiteral("bypassList")) <= kMostChipsMade);
  }

  // Once made, the tab is kept: the same screen, scrolled where it was, after another tab.
  void tabKeptWithItsScrollPosition() {
    QQuickItem *tab = h.find("settingsTab");
    QVERIFY(scrollTo(QStringLiteral("blockedList"), 1234));
    const qreal y = page()->property("contentY").toReal();
    QVERIFY(h.click("tabButton0"));
    QTRY_VERIFY(!tab->isVisible());
    QVERIFY(h.click("tabButton2"));
    QTRY_VERIFY(tab->isVisible());
    QCOMPARE(h.find("settingsTab"), tab);
    QCOMPARE(page()->property("contentY").toReal(), y);
    QTRY_VERIFY(h.find("remove_host-1234.blocked.test"));
  }

  // A chip deep in the list removes its own domain, and its neighbours stay in view.
  void removingFromTheMiddle() {
    QVERIFY(scrollTo(QStringLiteral("bypassList"), 70000));
    QTRY_VERIFY(h.find("remove_host-70000.bypass.test"));
    QVERIFY(h.click(h.find("remove_host-70000.bypass.test")));
    QCOMPARE(settings->state().customBypassDomains.size(), kDomains - 1);
    QVERIFY(
        !settings->state().customBypassDomains.contains(QStringLiteral("host-70000.bypass.test")));
    QTRY_VERIFY(h.find("remove_host-70001.bypass.test"));
    QVERIFY(!h.find("remove_host-70000.bypass.test"));
    QVERIFY(chipsMade(QStringLiteral("bypassList")) <= kMostChipsMade);
  }

  // The per-process page opens over 100,000 programs with a few rows made; scrolling to the
  // end makes the last ones, and removing one works there.
  void processPageMakesRowsInView() {
    page()->setProperty("contentY", 0);
    QVERIFY(h.click("processCard"));
    QTRY_VERIFY(h.find("appList") && h.find("appList")->isVisible());
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    QCOMPARE(h.find("appList")->property("count").toInt(), kDomains);
    QVERIFY(chipsMade(QStringLiteral("appList")) <= kMostChipsMade);
    QVERIFY(h.find("remove_prog-0.exe"));

    QVERIFY(scrollTo(QStringLiteral("appList"), kDomains - 1, h.find("processBody")));
    const QString last = QStringLiteral("remove_prog-%1.exe").arg(kDomains - 1);
    QTRY_VERIFY(h.find(last));
    QVERIFY(!h.find("remove_prog-0.exe"));
    QVERIFY(chipsMade(QStringLiteral("appList")) <= kMostChipsMade);
    QVERIFY(h.click(h.find(last)));
    QCOMPARE(settings->state().processTunnelApps.size(), kDomains - 1);
    QTRY_VERIFY(!h.find(last));
  }
};

QTEST_MAIN(TestSettingsLongLists)
#include "tst_settings_long_lists.moc"
