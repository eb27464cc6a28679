#include "ui/session/logic/routes.h"

#include <QTest>

using lirano::AuthStatus;
namespace routes = lirano::routes;

Q_DECLARE_METATYPE(AuthStatus)

// The redirect table: every status against every route of the router's table.
class TestRouter : public QObject {
  Q_OBJECT

private slots:
  void redirect_data() {
    QTest::addColumn<AuthStatus>("status");
    QTest::addColumn<QStringList>("stays");
    QTest::addColumn<QString>("target"); // where every other route goes; empty: no redirect

    QTest::newRow("initial") << AuthStatus::initial << QStringList{routes::splash}
                             << routes::splash;
    QTest::newRow("loading") << AuthStatus::loading << routes::all() << QString();
    QTest::newRow("unauthenticated")
        << AuthStatus::unauthenticated << QStringList{routes::login, routes::registration}
        << routes::login;
    QTest::newRow("error") << AuthStatus::error << QStringList{routes::login, routes::registration}
                           << routes::login;
    QTest::newRow("registered") << AuthStatus::registered << QStringList{routes::registerSuccess}
                                << routes::registerSuccess;
    QTest::newRow("needsSetup") << AuthStatus::needsSetup
                                << QStringList{routes::onboarding, routes::setup}
                                << routes::onboarding;
    QTest::newRow("authenticated")
        << AuthStatus::authenticated << QStringList{routes::home} << routes::home;
  }

  void redirect() {
    QFETCH(AuthStatus, status);
    QFETCH(QStringList, stays);
    QFETCH(QString, target);
    QCOMPARE(routes::all().size(), 7);
    for (const QString &location : routes::all()) {
      const auto to = routes::redirect(status, location);
      if (stays.contains(location))
        QVERIFY2(!to, qPrintable(location + " should stay, goes to " + to.value_or("")));
      else
        QCOMPARE(to.value_or(QString()), target);
    }
    // A location outside the table is sent on like any other (loading leaves it alone).
    QCOMPARE(routes::redirect(status, QStringLiteral("/nowhere")).value_or(QString()), target);
  }

  // Only the path decides: a query or fragment does not turn an allowed route into another.
  void comparesThePathOnly() {
    QVERIFY(!routes::redirect(AuthStatus::error, QStringLiteral("/register?ref=ABC")));
    QCOMPARE(routes::redirect(AuthStatus::needsSetup, QStringLiteral("/home#x")).value(),
             routes::onboarding);
    QCOMPARE(routes::pathOf(QStringLiteral("/login?next=/home")), routes::login);
  }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
