#include "ui/session/logic/main_screen_rules.h"

#include <QTest>

using namespace lirano;

// What the main screen does with the start-up bundle and on return to the foreground.
class TestRouterMainScreen : public QObject {
  Q_OBJECT

private slots:
  void startupBundleIsHandedOutInOrder() {
    QStringList calls;
    StartupHandOff handOff{
        [&](int n) { calls << QStringLiteral("unread %1").arg(n); },
        [&](const Json &b) {
          calls << QStringLiteral("subscription %1").arg(QString::fromStdString(b["user"].dump()));
        }};
    QVERIFY(applyStartupData(parseJson(QByteArray(R"({"user":1,"support_unread":4})")), handOff));
    QCOMPARE(calls, (QStringList{"unread 4", "subscription 1"}));

    // Absent or not a whole number: 0.
    calls.clear();
    QVERIFY(applyStartupData(parseJson(QByteArray(R"({"user":2})")), handOff));
    QVERIFY(applyStartupData(parseJson(QByteArray(R"({"user":3,"support_unread":"7"})")), handOff));
    QCOMPARE(calls, (QStringList{"unread 0", "subscription 2", "unread 0", "subscription 3"}));

    // No bundle (signed in during this run): nothing at all.
    calls.clear();
    QVERIFY(!applyStartupData(std::nullopt, handOff));
    QVERIFY(calls.isEmpty());
  }

  void foregroundRefreshesOnlyWhileDisconnected() {
    const auto connected = foregroundActions(true);
    QVERIFY(connected.restorePrimary);
    QVERIFY(!connected.refreshProfile && !connected.loadSubscription);
    const auto idle = foregroundActions(false);
    QVERIFY(idle.restorePrimary && idle.refreshProfile && idle.loadSubscription);
  }
};

QTEST_GUILESS_MAIN(TestRouterMainScreen)
#include "tst_router_main_screen.moc"
