// lirano-cli endpoint and api as a support engineer runs them, against an in-process devserver.
#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/storage/pref_keys.h"
#include "dev_server.h"
#include "support/refused_endpoint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;

using lirano::test::refusedEndpoint;

namespace {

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
  Result cli(const QStringList &args, const QString &primary = {}, const QString &data = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIRANO_DATA_DIR"), data.isEmpty() ? m_data.path() : data);
    env.insert(QStringLiteral("LIRANO_API_PRIMARY"),
               primary.isEmpty() ? m_server.baseUrl() : primary);
    env.insert(QStringLiteral("LIRANO_API_FALLBACK"), refusedEndpoint());
    env.insert(QStringLiteral("LIRANO_UPLOAD_ENDPOINT"), m_server.uploadUrl());
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("LIRANO_TEST_LIRANO_CLI"), args);
    QSignalSpy finished(&p, &QProcess::finished);
    if (!finished.wait(30000))
      return {};
    return {p.exitCode(), lirano::test::consoleLines(p.readAllStandardOutput()),
            lirano::test::consoleLines(p.readAllStandardError())};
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

  void helpPrintsUsage() {
    const Result r = cli({QStringLiteral("--help")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("usage: lirano-cli")));
    QVERIFY(r.out.contains(QStringLiteral("  api  ")));
  }

  // Secrets are hidden by their shape wherever they are, and the stored tokens by their value;
  // an answer that is not JSON says what it is.
  void secretsAreMaskedByValue() {
    QTcpServer hostile;
    QVERIFY(hostile.listen(QHostAddress::LocalHost));
    QByteArray body;
    QByteArray type = "application/json";
    connect(&hostile, &QTcpServer::newConnection, &hostile, [&] {
      while (QTcpSocket *s = hostile.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [s, &body, &type] {
          s->readAll();
          s->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(hostile.serverPort());
    body = "{\"token\": \"opaque-1\", \"accessToken\": \"opaque-2\", \"Authorization\": \"x\", "
           "\"items\": [{\"link\": \"vless://uuid-secret@h.example:443?pbk=k#n\"}, "
           "{\"note\": \"Bearer abc.def-secret\"}, "
           "{\"jwt\": \"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl\"}]}";
    const Result r = cli({QStringLiteral("api"), QStringLiteral("GET"), QStringLiteral("/x")}, url);
    QCOMPARE(r.code, 0);
    for (const char *secret :
         {"opaque-1", "opaque-2", "uuid-secret", "abc.def-secret", "eyJzdWIiOiIxIn0"})
      QVERIFY2(!r.out.contains(QLatin1String(secret)), secret);
    QVERIFY(r.out.contains(QStringLiteral("vless://<hidden>")));

    body = "<html>error for Bearer page-secret-token</html>";
    type = "text/html";
    const Result page =
        cli({QStringLiteral("api"), QStringLiteral("GET"), QStringLiteral("/x")}, url);
    QCOMPARE(page.code, 1);
    QVERIFY2(page.out.contains(
                 QStringLiteral("answer is not JSON: %1 bytes, type text/html").arg(body.size())),
             qPrintable(page.out));
    QVERIFY(!(page.out + page.err).contains(QStringLiteral("page-secret-token")));
  }

  // The program and lirano-cli share the store: the tool rotates the refresh token, and the
  // program, holding the store in memory all along, refreshes with the rotated one instead of
  // losing the session.
  void programAndToolShareTheTokens() {
    test::TestEnv env;
    DomainManager domains(*env.store, env.clock, m_server.baseUrl(), refusedEndpoint());
    ApiClient api(
        ApiContext{domains, *env.secure, env.clock, env.debugLog(), m_server.uploadUrl()});
    const Json auth = test::runTask(
        api.login(QStringLiteral("ivan"), QStringLiteral("correct-horse-1")), &env.clock);
    QVERIFY(test::runTask(
        env.secure->saveTokens(QString::fromStdString(auth["access_token"].get<std::string>()),
                               QString::fromStdString(auth["refresh_token"].get<std::string>()))));

    QVERIFY(env.store->flush()); // the store writes in the background
    m_server.expireAccessTokens();
    const Result tool =
        cli({QStringLiteral("api"), QStringLiteral("GET"), QStringLiteral("/auth/me")}, {},
            env.paths.appDataDir);
    QCOMPARE(tool.code, 0);
    QVERIFY(tool.out.startsWith(QStringLiteral("HTTP 200")));

    m_server.expireAccessTokens();
    auto me = api.getProfile();
    QSignalSpy never(&domains, &DomainManager::endpointChanged);
    QTRY_VERIFY_WITH_TIMEOUT(me.isReady(), 20000);
    QCOMPARE(test::runTask(std::move(me))["username"].get<std::string>(), "ivan");
    QVERIFY(test::runTask(env.secure->hasTokens()));
    PreferenceStore fresh(env.paths.preferencesFile());
    QVERIFY(fresh.contains(QStringLiteral("_ss_refresh_token")));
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
