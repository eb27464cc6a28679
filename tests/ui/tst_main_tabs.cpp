// The main screen's tabs on the real QML: a tab's screen is made the first time the tab is
// shown (by a tap or from elsewhere) and from then on kept alive with the others.
#include "screen_harness.h"
#include "support/test_env.h"
#include "ui/qml_plugins.h"
#include "ui/session/main_tab_index.h"

#include <QPointer>
#include <QTest>

using namespace lirano;

class TestMainTabs : public QObject {
  Q_OBJECT

  test::TestEnv env;
  test::UiHarness h;

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    QVERIFY(h.load(env.clock));
    test::ScriptedSession::Record r;
    r.status = AuthStatus::authenticated;
    r.hasDevice = true;
    h.session.set(r);
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
  }

  void madeOnFirstShowingAndKept() {
    QVERIFY(h.find("homeTab"));
    for (const char *name : {"subscriptionTab", "settingsTab", "profileTab"})
      QVERIFY2(!h.find(name), name);

    h.click("tabButton2");
    QTRY_VERIFY(h.find("settingsTab") && h.find("settingsTab")->isVisible());
    const QPointer<QQuickItem> settings = h.find("settingsTab");
    QVERIFY(!h.find("subscriptionTab") && !h.find("profileTab"));

    h.ui->mainTabProvider()->setIndex(3);
    QTRY_VERIFY(h.find("profileTab") && h.find("profileTab")->isVisible());

    // Back on the first tab: the screens shown before are the same objects, only hidden.
    h.click("tabButton0");
    QTRY_VERIFY(h.find("homeTab")->isVisible());
    QVERIFY(settings);
    QCOMPARE(h.find("settingsTab"), settings.data());
    QVERIFY(!settings->isVisible());
    QVERIFY(!h.find("subscriptionTab"));
  }

  void cleanupTestCase() { h.engine.reset(); }
};

QTEST_MAIN(TestMainTabs)
#include "tst_main_tabs.moc"
