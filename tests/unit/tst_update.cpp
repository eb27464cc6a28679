/*
 * Checks how a running version is weighed against the version answer of the backend, from the
 * comparison of two version strings up to a complete request. The comparison, reached through
 * TestProbe, and the decision in evaluate are driven by tables of rows. The last test sends real
 * checks through BackendWorld and changes the server's answer between them, so its steps depend on
 * their order.
 */
#include "core/update/update_checker.h"
#include "core/util/build_settings.h"
#include "support/backend_world.h"
#include "support/probes.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

using namespace lirano;

namespace {

// Apostrophes become double quotes, which keeps the JSON literals free of escapes. A text passed
// here therefore cannot contain an apostrophe of its own.
Json J(const char *text) {
  return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The same quoting for the server side, which takes a QJsonObject. Malformed text does not fail
// here: QJsonDocument yields a null document and the result is an empty object.
QJsonObject Q(const char *text) {
  return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).object();
}

} // namespace

class TestUpdate : public QObject {
  Q_OBJECT
private slots:
  void compareVersions_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    // clang-format off
    QTest::newRow("equal") << "1.4.0" << "1.4.0" << 0;
    QTest::newRow("missing piece is 0") << "1.2" << "1.2.0" << 0;
    // Pieces compare as numbers, so 10 beats 9. As text, "1.10.0" would sort before "1.9.9".
    QTest::newRow("numeric not text") << "1.10.0" << "1.9.9" << 1;
    QTest::newRow("older") << "1.4.0" << "1.4.1" << -1;
    QTest::newRow("longer newer") << "1.4" << "1.4.0.1" << -1;
    // A piece that is not entirely a number counts as 0. "1-beta" becomes 0, which makes
    // 2.0.1-beta equal to 2.0.0 and not to 2.0.1.
    QTest::newRow("suffix counts as 0") << "2.0.1-beta" << "2.0.0" << 0;
    QTest::newRow("letters count as 0") << "x.1" << "0.1" << 0;
    QTest::newRow("empty") << "" << "0" << 0;
    QTest::newRow("major wins") << "2.0" << "1.99.99" << 1;
    // clang-format on
  }
  void compareVersions() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(TestProbe<UpdateChecker>::compareVersions(a, b), result);
    // Swapping the arguments must flip the sign, so each row tests both directions.
    QCOMPARE(TestProbe<UpdateChecker>::compareVersions(b, a), -result);
  }

  void evaluate_data() {
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expected"); // -1 nothing, 0 optional, 1 mandatory
    // clang-format off
    QTest::newRow("optional update")
        << "1.4.0"
        << "{'windows': {'latest': '1.5.0', 'min_supported': '1.3.0'}}" << 0;
    // min_supported decides alone: 1.4.0 is below 1.4.1, so the update is mandatory although the
    // latest version, 1.3.0, is older than the running one.
    QTest::newRow("mandatory even if latest older")
        << "1.4.0"
        << "{'windows': {'latest': '1.3.0', 'min_supported': '1.4.1'}}" << 1;
    QTest::newRow("latest equal with fewer pieces") << "1.4.0"
                                                    << "{'windows': {'latest': '1.4'}}" << -1;
    QTest::newRow("numeric comparison") << "1.10.0" << "{'windows': {'latest': '1.9.9'}}" << -1;
    QTest::newRow("no windows member") << "1.4.0" << "{'android': {'latest': '9.0'}}" << -1;
    QTest::newRow("empty windows member") << "1.4.0" << "{'windows': {}}" << -1;
    // clang-format on
  }
  void evaluate() {
    QFETCH(QString, running);
    QFETCH(QString, answer);
    QFETCH(int, expected);
    const auto info = UpdateChecker::evaluate(running, J(answer.toUtf8().constData()));
    // Rows expecting nothing must leave here, because the checks below dereference info.
    if (expected < 0) {
      QVERIFY(!info);
      return;
    }
    QVERIFY(info);
    QCOMPARE(info->isMandatory, expected == 1);
    QCOMPARE(info->currentVersion, running);
  }

  // Only latest is given. Missing url and changelog become empty strings, and a missing
  // min_supported makes the update optional.
  void evaluateFillsDefaults() {
    const auto info =
        UpdateChecker::evaluate(QStringLiteral("1.0.0"), J("{'windows': {'latest': '1.1'}}"));
    QVERIFY(info);
    QCOMPARE(info->latestVersion, QStringLiteral("1.1"));
    QCOMPARE(info->downloadUrl, QString());
    QCOMPARE(info->changelog, QString());
    QVERIFY(!info->isMandatory);
  }

  void runningVersionComesFromTheBuild() {
    const QString version = BuildSettings::defaults().version;
    QVERIFY(!version.isEmpty());
    QCOMPARE(TestProbe<UpdateChecker>::compareVersions(version, version), 0);
    QVERIFY(version.split(QLatin1Char('.')).size() >= 2);
  }

  // The whole check against the reference backend; a failure or a bad shape is swallowed.
  void checkAgainstBackend() {
    test::BackendWorld w({.fallback = test::Fallback::refused});
    dev::DevServer &server = w.server;
    // Built on w.api and declared after the world, so it is destroyed before it.
    UpdateChecker checker(*w.api, QStringLiteral("1.4.0"));

    server.setAppVersion(Q("{'windows': {'latest': '1.5.0', 'min_supported': '1.3.0', 'url': "
                           "'https://example.ru/setup.exe', 'changelog': 'Fixes'}}"));
    auto info = w.run(checker.check());
    QVERIFY(info);
    QCOMPARE(info->latestVersion, QStringLiteral("1.5.0"));
    QCOMPARE(info->downloadUrl, QStringLiteral("https://example.ru/setup.exe"));
    QCOMPARE(info->changelog, QStringLiteral("Fixes"));
    QVERIFY(!info->isMandatory);

    // A string where an object belongs must end as no result, not as an exception reaching the
    // caller.
    server.setAppVersion(Q("{'windows': '1.5.0'}"));
    QVERIFY(!w.run(checker.check()));

    // A failed request gives the same empty result as having no newer version, so callers cannot
    // tell the two apart.
    server.failNext(QStringLiteral("/app/version"), 1, 500);
    QVERIFY(!w.run(checker.check()));
  }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
