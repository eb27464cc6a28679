// lirano-cli endpoint and api as a support engineer runs them, against an in-process devserver.
#include "dev_server.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString refusedEndpoint() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

struct Result {
  int code = -1;
  QString out;
  QString err;
};

} // namespace

class TestApiCli : public QObject {
  Q_OBJECT

  QTemporaryDir m_data;
  lirano::dev::DevServer m_server;

  // Runs the tool while this process keeps serving the devserver.
  Result cli(const QStringList &args, const QString &primary = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIRANO_DATA_DIR"), m_data.path());
    env.insert(QStringLiteral("LIRANO_API_PRIMARY"),
               primary.isEmpty() ? m_server.baseUrl() : primary);
    env.insert(QStringLiteral("LIRANO_API_FALLBACK"), refusedEndpoint());
    env.insert(QStringLiteral("LIRANO_UPLOAD_ENDPOINT"), m_server.uploadUrl());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("LIRANO_TEST_LIRANO_CLI"), args);
    QSignalSpy finished(&p, &QProcess::finished);
    if (!finished.wait(30000))
      return {};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

private slots:
  void initTestCase() {
    if (qEnvironmentVariableIsEmpty("LIRANO_TEST_LIRANO_CLI"))
      QSKIP("lirano-cli is not built");
    QVERIFY(m_server.listen());
    m_server.createUser(QStringLiteral("ivan"), QStringLiteral("correct-horse-1"));
  }

  void endpointPrintsTheChoice() {
    const Result r = cli({QStringLiteral("endpoint")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.trimmed(), m_server.baseUrl());
    QVERIFY(r.err.contains(QStringLiteral("DOMAIN: no cache, searching...")));
    // Remembered now; with the primary gone, the start-up choice keeps the remembered endpoint.
    const Result again = cli({QStringLiteral("endpoint")}, refusedEndpoint());
    QCOMPARE(again.code, 0);
    QCOMPARE(again.out.trimmed(), m_server.baseUrl());
    QVERIFY(again.err.contains(QStringLiteral("primary dead, using cached fallback")));
  }

  void apiPrintsStatusAndMaskedBody() {
    const Result plans =
        cli({QStringLiteral("api"), QStringLiteral("GET"), QStringLiteral("/plans/list")});
    QCOMPARE(plans.code, 0);
    QVERIFY(plans.out.startsWith(QStringLiteral("HTTP 200\n[")));
    QVERIFY(plans.err.contains(QStringLiteral("API: GET /plans/list → 200")));

    const Result login =
        cli({QStringLiteral("api"), QStringLiteral("post"), QStringLiteral("/auth/login"),
             QStringLiteral("{\"username\": \"ivan\", \"password\": "
                            "\"correct-horse-1\", \"client_type\": \"app\"}")});
    QCOMPARE(login.code, 0);
    QVERIFY(login.out.contains(QStringLiteral("\"access_token\": \"<hidden>\"")));
    QVERIFY(login.out.contains(QStringLiteral("\"refresh_token\": \"<hidden>\"")));
    QVERIFY(!login.out.contains(QStringLiteral("correct-horse-1")));

    const Result me =
        cli({QStringLiteral("api"), QStringLiteral("GET"), QStringLiteral("/auth/me")});
    QCOMPARE(me.code, 1);
    QVERIFY(me.out.startsWith(QStringLiteral("HTTP 401\n")));

    QCOMPARE(cli({QStringLiteral("api"), QStringLiteral("GET")}).code, 2);
    QCOMPARE(cli({QStringLiteral("api"), QStringLiteral("POST"), QStringLiteral("/x"),
                  QStringLiteral("{not json")})
                 .code,
             2);
  }

  void apiReportsTransportFailures() {
    const QString down = refusedEndpoint();
    QTemporaryDir fresh;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIRANO_DATA_DIR"), fresh.path());
    env.insert(QStringLiteral("LIRANO_API_PRIMARY"), down);
    env.insert(QStringLiteral("LIRANO_API_FALLBACK"), refusedEndpoint());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("LIRANO_TEST_LIRANO_CLI"),
            {QStringLiteral("api"), QStringLiteral("GET"), QStringLiteral("/plans/list")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromUtf8(p.readAllStandardError())
                .contains(QStringLiteral("api: connectionError")));
  }
};

QTEST_GUILESS_MAIN(TestApiCli)
#include "tst_api_cli.moc"
