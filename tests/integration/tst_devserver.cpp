// The reference backend over real HTTP: transport, fault injection, accounts and tokens, the
// full sign-up-to-upload flow, the database file and the program itself.

#include "devserver_client.h"

#include "dev_server.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using lirano::dev::DevServer;
using lirano::dev::DevServerOptions;
using lirano::test::DevClient;
using lirano::test::HttpResult;

namespace {
// Smallest valid PNG (1x1).
QByteArray tinyPng() {
  return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8"
                                "BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}
} // namespace

// Each test starts its own server, so faults, counters and accounts do not carry over from one
// test to the next.
class TestDevServer : public QObject {
  Q_OBJECT

private slots:
  void listensOnLoopbackAndAnswersHealth();
  void faultsAreInjectedPerPathAndInOrder();
  void latencyDelaysOnlyItsPathWithoutBlocking();
  void callerGivingUpDuringLatencyIsHarmless();
  void controlPathSetsFaultsOverHttp();
  void requestLogKeepsShapeAndAuthorization();
  // Qt Test pairs this with the test of the same name and runs that test once per row.
  void registrationRejectsBadInput_data();
  void registrationRejectsBadInput();
  void registrationConflictsNameTheField();
  void registrationGrantsTrialOncePerComputer();
  void loginAcceptsNameOrEmailAndRefusesWrongPassword();
  void protectedPathsNeedValidUnexpiredToken();
  void refreshTokensRotate();
  void profileAndPasswordChange();
  void fullFlowFromSignUpToUploadedImage();
  void databaseFileKeepsAccountsAcrossRestarts();
  void programServesOnGivenPort();
};

// The addresses are read after listen(), since the port is known from then on. The upload address
// is checked apart from the main one because image requests go there.
void TestDevServer::listensOnLoopbackAndAnswersHealth() {
  DevServer server;
  QVERIFY(server.listen());
  QVERIFY(server.port() > 0);
  QCOMPARE(server.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
  DevClient client(server.baseUrl(), server.uploadUrl());
  QCOMPARE(client.get("/health").status, 200);
  QCOMPARE(client.getUrl(server.uploadUrl() + "/health").status, 200);
  QCOMPARE(client.get("/no/such/path").status, 404);

  // Changes the answer of the health path while the server keeps listening, which lets a test play
  // an unhealthy but reachable server.
  server.setHealthStatus(503);
  QCOMPARE(client.get("/health").status, 503);
  // Two instances side by side (primary and fallback in failover tests).
  DevServer second;
  // Neither server is given a port, so both must find a free one.
  QVERIFY(second.listen());
  QVERIFY(second.port() != server.port());
  QCOMPARE(DevClient(second.baseUrl()).get("/health").status, 200);
}

// Faults are used up one per matching request. With two failures set for the plans path, the
// answers run 502, 502, 200, and the health request in between neither fails nor uses one up.
void TestDevServer::faultsAreInjectedPerPathAndInOrder() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());

  server.failNext("/plans/list", 2, 502);
  QCOMPARE(client.get("/plans/list").status, 502);
  QCOMPARE(client.get("/health").status, 200); // another path is untouched
  QCOMPARE(client.get("/plans/list").status, 502);
  QCOMPARE(client.get("/plans/list").status, 200);

  server.dropNext("/health", 1);
  // A dropped request gets no HTTP status at all: the client sees the connection closed by the
  // other side.
  const auto dropped = client.get("/health");
  QCOMPARE(dropped.error, QNetworkReply::RemoteHostClosedError);
  QCOMPARE(client.get("/health").status, 200);

  // The query is not part of the matched path; "*" matches every path.
  server.failNext("*", 1, 500);
  QCOMPARE(client.get("/regions/list", QUrlQuery("x=1")).status, 500);
  QCOMPARE(client.get("/regions/list").status, 200);

  // Five failures are queued and then cleared, so the next request must succeed.
  server.failNext("/health", 5, 500);
  server.resetFaults();
  QCOMPARE(client.get("/health").status, 200);
  // Faulty requests count too, and resetting the faults does not reset the counters. The health
  // path had 200, a drop, 200 and 200, which makes 4; the plans path had 502, 502 and 200, which
  // makes 3.
  QCOMPARE(server.requestCount("/health"), 4);
  QCOMPARE(server.requestCount("/plans/list"), 3);
}

// Sends two requests at once through a plain network manager, because the helper client returns
// only when it has an answer. The slow request goes first, so the order of completion shows
// whether its 400 ms delay held up the other.
void TestDevServer::latencyDelaysOnlyItsPathWithoutBlocking() {
  DevServer server;
  QVERIFY(server.listen());
  server.setLatency("/plans/list", 400);
  QNetworkAccessManager nam;
  QNetworkReply *slow = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/plans/list")));
  QNetworkReply *fast = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/health")));
  QList<QNetworkReply *> order;
  for (auto *r : {slow, fast})
    connect(r, &QNetworkReply::finished, this, [&order, r] { order.append(r); });
  QVERIFY(QTest::qWaitFor([&] { return order.size() == 2; }, 10000));
  // The delayed answer did not hold the event loop: the other one overtook it.
  QCOMPARE(order.first(), fast);
  QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  slow->deleteLater();
  fast->deleteLater();
}

// The server holds two delayed answers when the client disappears, one that would be sent normally
// and one that would be dropped. Both must cope with a connection that no longer exists.
void TestDevServer::callerGivingUpDuringLatencyIsHarmless() {
  DevServer server;
  QVERIFY(server.listen());
  server.setLatency("/plans/list", 150);
  server.dropNext("/regions/list", 1);
  server.setLatency("/regions/list", 150);
  {
    QNetworkAccessManager nam;
    QNetworkReply *a = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/plans/list")));
    QNetworkReply *b = nam.get(QNetworkRequest(QUrl(server.baseUrl() + "/regions/list")));
    // The counter rises when the request arrives, not when it is answered, so this waits until the
    // server has the request and still owes the answer. Aborting earlier might mean that the
    // request was never sent.
    QVERIFY(QTest::qWaitFor([&] { return server.requestCount("/regions/list") == 1; }, 5000));
    a->abort();
    b->abort();
  } // the client and its connections are gone before the delayed answers are due
  // Twice the 150 ms delay, so both answers have come due before the server is asked again.
  QTest::qWait(300);
  // The delay is still set, so this answer also takes about 150 ms; what matters is that the
  // server still serves the path.
  QCOMPARE(DevClient(server.baseUrl()).get("/plans/list").status, 200);
}

// Drives the same faults through HTTP, which is the way open to a test that runs the server as a
// separate program.
void TestDevServer::controlPathSetsFaultsOverHttp() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  // One failure with status 500 for the health path, so the second request is answered normally
  // again.
  QUrlQuery fail("path=/health&count=1&status=500");
  QCOMPARE(client.post("/_control/fail", {}, fail).status, 200);
  QCOMPARE(client.get("/health").status, 500);
  QCOMPARE(client.get("/health").status, 200);
  QCOMPARE(client.post("/_control/health", {}, QUrlQuery("status=204")).status, 200);
  QCOMPARE(client.get("/health").status, 204);
  // The three health requests so far were answered 500, 200 and 204.
  QCOMPARE(client.get("/_control/count", QUrlQuery("path=/health")).object().value("count").toInt(),
           3);
  // Also puts the health status back: the next answer is 200, no longer 204.
  QCOMPARE(client.post("/_control/reset").status, 200);
  QCOMPARE(client.get("/health").status, 200);
  // Control requests are neither counted nor logged.
  QCOMPARE(server.requestCount("/_control/fail"), 0);
}

// Checks that a logged request keeps enough detail for other tests to examine what a client sent:
// method, path, query, headers and body.
void TestDevServer::requestLogKeepsShapeAndAuthorization() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  // The client sends its token as a Bearer authorization header.
  client.token = "abc";
  client.post("/vpn-keys/activate-temporary", {},
              QUrlQuery("exclude_region=nl&exclude_server_ids=12,40"));
  const auto log = server.requestLog();
  QCOMPARE(log.size(), 1);
  const auto entry = log.first();
  QCOMPARE(entry.value("method").toString(), QStringLiteral("POST"));
  QCOMPARE(entry.value("path").toString(), QStringLiteral("/vpn-keys/activate-temporary"));
  // The log keeps the query as text apart from the path, so it is parsed again here. The comma
  // inside the value must survive as part of a single item.
  QCOMPARE(QUrlQuery(entry.value("query").toString()).queryItemValue("exclude_server_ids"),
           QStringLiteral("12,40"));
  QCOMPARE(entry.value("headers").toObject().value("authorization").toString(),
           QStringLiteral("Bearer abc"));
  // An empty set of fields is sent as an empty JSON object, not as an empty body.
  QCOMPARE(entry.value("body").toString(), QStringLiteral("{}"));
  // Clears the request counters together with the entries.
  server.clearRequestLog();
  QVERIFY(server.requestLog().isEmpty());
  QCOMPARE(server.requestCount("/vpn-keys/activate-temporary"), 0);
}

// Each row holds a raw request body and the field that the server must blame. Apart from the last
// row, a body has one thing wrong with it, so the blamed field is unambiguous.
void TestDevServer::registrationRejectsBadInput_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("field");
  // Seven characters are refused, while the rows with other mistakes use eight.
  QTest::newRow("short password")
      << QByteArray(R"({"username":"ivan","name":"И","email":"i@x.ru","password":"1234567"})")
      << "password";
  QTest::newRow("bad e-mail")
      << QByteArray(R"({"username":"ivan","name":"И","email":"ivan","password":"12345678"})")
      << "email";
  QTest::newRow("bad login")
      << QByteArray(R"({"username":"и в","name":"И","email":"i@x.ru","password":"12345678"})")
      << "username";
  QTest::newRow("missing login") << QByteArray(
                                        R"({"name":"И","email":"i@x.ru","password":"12345678"})")
                                 << "username";
  // The password is long enough but is a JSON number, so it must be refused for its type and not
  // converted to text.
  QTest::newRow("wrong type")
      << QByteArray(R"({"username":"ivan","name":"И","email":"i@x.ru","password":12345678})")
      << "password";
  QTest::newRow("unknown referral")
      << QByteArray(
             R"({"username":"ivan","email":"i@x.ru","password":"12345678","referral_code":"NOPE"})")
      << "referral_code";
  // Valid JSON of the wrong kind has no field to blame, so the body as a whole is named.
  QTest::newRow("not an object") << QByteArray("[1]") << "body";
}

// Sends the body raw, since the helper that takes fields could not produce a body that is not an
// object. A refusal is status 422 with a list of details, the first of which names the field and
// carries a message.
void TestDevServer::registrationRejectsBadInput() {
  QFETCH(QByteArray, body);
  QFETCH(QString, field);
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  const auto r = client.postRaw("/auth/register", body);
  QCOMPARE(r.status, 422);
  QCOMPARE(r.invalidField(), field);
  QVERIFY(
      !r.object().value("detail").toArray().first().toObject().value("msg").toString().isEmpty());
  // An id of -1 means that there is no such user: a refused request must not leave an account
  // behind.
  QCOMPARE(server.userId("ivan"), -1);
}

void TestDevServer::registrationConflictsNameTheField() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  QVERIFY(client.signUp("ivan") > 0);
  auto r =
      client.post("/auth/register",
                  {{"username", "IVAN"}, {"email", "other@mail.test"}, {"password", "password1"}});
  QCOMPARE(r.status, 409);
  QVERIFY(r.detail().toLower().contains("username"));
  r = client.post("/auth/register",
                  {{"username", "petr"}, {"email", "Ivan@Mail.test"}, {"password", "password1"}});
  QCOMPARE(r.status, 409);
  QVERIFY(r.detail().toLower().contains("email"));
}

void TestDevServer::registrationGrantsTrialOncePerComputer() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  auto r = client.post("/auth/register", {{"username", "ivan"},
                                          {"name", "Иван"},
                                          {"email", "ivan@mail.test"},
                                          {"password", "password1"},
                                          {"device_id", "pc-1"}});
  QCOMPARE(r.status, 201);
  const auto user = r.object().value("user").toObject();
  QCOMPARE(user.value("subscription_plan").toString(), QStringLiteral("trial"));
  QCOMPARE(user.value("name").toString(), QStringLiteral("Иван"));
  const auto expires =
      QDateTime::fromString(user.value("subscription_expires_at").toString(), Qt::ISODate);
  // The trial lasts two days. The 60 s tolerance covers the time between the server's calculation
  // and this one.
  QVERIFY(qAbs(expires.secsTo(QDateTime::currentDateTimeUtc().addDays(2))) < 60);
  QVERIFY(!r.object().value("access_token").toString().isEmpty());

  // The same computer does not get a second trial.
  r = client.post("/auth/register", {{"username", "ivan2"},
                                     {"email", "ivan2@mail.test"},
                                     {"password", "password1"},
                                     {"device_id", "pc-1"}});
  QCOMPARE(r.status, 201);
  // The second account is created all the same, but without a plan. The key has to be present with
  // a JSON null, because isNull() is false for a missing key.
  QVERIFY(r.object().value("user").toObject().value("subscription_plan").isNull());
}

void TestDevServer::loginAcceptsNameOrEmailAndRefusesWrongPassword() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  QVERIFY(client.signUp("ivan", "password1") > 0);

  // The e-mail goes in the same "username" field as the login name, and the answer still carries
  // the real name.
  auto r = client.post("/auth/login", {{"username", "ivan@mail.test"},
                                       {"password", "password1"},
                                       {"client_type", "app"},
                                       {"fcm_token", "push-1"}});
  QCOMPARE(r.status, 200);
  const auto answer = r.object();
  for (const char *key : {"access_token", "refresh_token"})
    QVERIFY(!answer.value(key).toString().isEmpty());
  QCOMPARE(answer.value("user").toObject().value("username").toString(), QStringLiteral("ivan"));
  QVERIFY(answer.value("devices").isArray());

  r = client.post("/auth/login", {{"username", "ivan"}, {"password", "password2"}});
  QCOMPARE(r.status, 401);
  QVERIFY(!r.detail().isEmpty());
  // An unknown user gets the same status as a wrong password.
  QCOMPARE(client.post("/auth/login", {{"username", "nobody"}, {"password", "x"}}).status, 401);
  // A missing password is malformed input, 422, not a failed sign-in.
  r = client.post("/auth/login", {{"username", "ivan"}});
  QCOMPARE(r.status, 422);
  QCOMPARE(r.invalidField(), QStringLiteral("password"));

  // The seeded administrator signs in with the configured password.
  DevServerOptions options;
  options.adminPassword = "another-secret";
  DevServer custom(options);
  QVERIFY(custom.listen());
  DevClient admin(custom.baseUrl());
  QVERIFY(admin.signIn("admin", "another-secret"));
  QVERIFY(admin.get("/auth/me").object().value("is_superuser").toBool());
  // The configured password replaces the default one instead of being added to it.
  QVERIFY(!admin.signIn("admin", DevServerOptions().adminPassword));
}

// Goes through the ways in which a token can fail: missing, unknown, expired on request, and
// expired from the moment it was issued. Each gives 401, and a good token in between shows that
// the account itself is fine.
void TestDevServer::protectedPathsNeedValidUnexpiredToken() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  QCOMPARE(client.get("/auth/me").status, 401);
  client.token = "not-a-token";
  QCOMPARE(client.get("/auth/me").status, 401);
  // Signing up also replaces the client's bad token with a valid one, so the next request
  // succeeds.
  const int id = client.signUp("ivan");
  QCOMPARE(client.get("/auth/me").status, 200);
  server.expireAccessTokens(id);
  QCOMPARE(client.get("/auth/me").status, 401);

  // A lifetime of zero makes every new token expired at once.
  server.setAccessTokenLifetime(0);
  // The sign-in itself succeeds; it is the token it returns that is already out of date.
  QVERIFY(client.signIn("ivan", "password1"));
  QCOMPARE(client.get("/auth/me").status, 401);
  server.setAccessTokenLifetime(3600);
  // Issues a token directly, without another sign-in, after the lifetime has been made long enough
  // again.
  client.token = server.issueAccessToken(id);
  QCOMPARE(client.get("/auth/me").status, 200);
  // Public paths ignore a missing token.
  client.token.clear();
  QCOMPARE(client.get("/plans/list").status, 200);
}

// Each refresh returns a new refresh token and spends the old one. A plain post does not update
// the client's stored tokens, so the test carries them over by hand.
void TestDevServer::refreshTokensRotate() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  client.signUp("ivan");
  const QString first = client.refreshToken;
  auto r = client.post("/auth/refresh", {{"refresh_token", first}});
  QCOMPARE(r.status, 200);
  const QString second = r.object().value("refresh_token").toString();
  QVERIFY(!second.isEmpty() && second != first);
  client.token = r.object().value("access_token").toString();
  QCOMPARE(client.get("/auth/me").status, 200);
  // A used refresh token is spent.
  QCOMPARE(client.post("/auth/refresh", {{"refresh_token", first}}).status, 401);
  // An unknown token is refused with 401, while a request without the field is malformed and gets
  // 422.
  QCOMPARE(client.post("/auth/refresh", {{"refresh_token", "junk"}}).status, 401);
  QCOMPARE(client.post("/auth/refresh", {}).status, 422);
  // The second token still works after the first was presented again, so a repeated token does not
  // end the session that followed from it.
  QCOMPARE(client.post("/auth/refresh", {{"refresh_token", second}}).status, 200);
}

void TestDevServer::profileAndPasswordChange() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl());
  client.signUp("ivan", "password1");
  // Kept from before the password change, to show later that it has stopped working.
  const QString oldRefresh = client.refreshToken;

  auto r = client.put("/auth/me", {{"name", "  Иван Петров "}});
  QCOMPARE(r.status, 200);
  // Spaces around the name are removed before it is stored. A name made of spaces alone is
  // therefore empty and is refused just below.
  QCOMPARE(r.object().value("name").toString(), QStringLiteral("Иван Петров"));
  QCOMPARE(client.put("/auth/me", {{"name", "   "}}).invalidField(), QStringLiteral("name"));
  QCOMPARE(client.post("/auth/fcm-token", {{"fcm_token", "push"}}).status, 200);

  r = client.post("/auth/change-password",
                  {{"old_password", "wrong"}, {"new_password", "password2"}});
  // A wrong old password gives 400, not 401, so it can be told apart from an access token that is
  // no longer valid.
  QCOMPARE(r.status, 400);
  QVERIFY(!r.detail().isEmpty());
  r = client.post("/auth/change-password",
                  {{"old_password", "password1"}, {"new_password", "short"}});
  // The new password has five characters and falls under the length rule; the old password was
  // right, so the new one is blamed.
  QCOMPARE(r.status, 422);
  QCOMPARE(r.invalidField(), QStringLiteral("new_password"));

  // The old password is still accepted here, which shows that the two refused attempts changed
  // nothing.
  r = client.post("/auth/change-password",
                  {{"old_password", "password1"}, {"new_password", "password2"}});
  QCOMPARE(r.status, 200);
  QVERIFY(r.object().contains("user"));
  // Other sessions end: the old access and refresh tokens stop working.
  QCOMPARE(client.get("/auth/me").status, 401);
  QCOMPARE(client.post("/auth/refresh", {{"refresh_token", oldRefresh}}).status, 401);
  // The answer to the change carries a new access token, so the session that made the change can
  // go on without signing in again.
  client.token = r.object().value("access_token").toString();
  QCOMPARE(client.get("/auth/me").status, 200);
  QVERIFY(!client.signIn("ivan", "password1"));
  QVERIFY(client.signIn("ivan", "password2"));
}

// Follows one user through the whole service: register, sign in, bind a computer, get its
// connection key, renew an expired token and send an image to support. Each step uses what the
// earlier ones left on the server, so their order matters.
void TestDevServer::fullFlowFromSignUpToUploadedImage() {
  DevServer server;
  QVERIFY(server.listen());
  DevClient client(server.baseUrl(), server.uploadUrl());

  QCOMPARE(client
               .post("/auth/register", {{"username", "olga"},
                                        {"name", "Ольга"},
                                        {"email", "olga@mail.test"},
                                        {"password", "password1"},
                                        {"device_id", "0123456789abcdef0123456789abcdef"}})
               .status,
           201);
  // The registration went through a plain post, which does not store the returned tokens, so the
  // client signs in to get its own.
  QVERIFY(client.signIn("olga", "password1"));

  // Uses the device id given at registration; the device list must then return it with a
  // connection key.
  auto r = client.post("/vpn-keys/bind-device", {{"device_id", "0123456789abcdef0123456789abcdef"},
                                                 {"device_name", "Windows OLGA-PC"},
                                                 {"device_type", "computer"},
                                                 {"platform", "windows"}});
  QCOMPARE(r.status, 200);

  r = client.get("/vpn-keys/devices");
  QCOMPARE(r.status, 200);
  const auto device = r.array().first().toObject();
  QCOMPARE(device.value("device_id").toString(),
           QStringLiteral("0123456789abcdef0123456789abcdef"));
  const QString link = device.value("connection_key").toString();
  QVERIFY(link.startsWith("vless://"));
  QVERIFY(link.contains("security=reality"));

  // The access token expires; the refresh token buys a new one.
  server.expireAccessTokens();
  QCOMPARE(client.get("/vpn-keys/devices").status, 401);
  r = client.post("/auth/refresh", {{"refresh_token", client.refreshToken}});
  QCOMPARE(r.status, 200);
  client.token = r.object().value("access_token").toString();
  // The key must be the same as before: renewing the token does not change the device's
  // connection.
  QCOMPARE(client.get("/vpn-keys/devices").array().first().toObject().value("connection_key"),
           QJsonValue(link));

  r = client.upload("/support/send", tinyPng(), "screen.png", "image/png", "Не подключается");
  QCOMPARE(r.status, 200);
  const auto message = r.object();
  QCOMPARE(message.value("sender").toString(), QStringLiteral("user"));
  QCOMPARE(message.value("text").toString(), QStringLiteral("Не подключается"));
  // The server returns a path, not a full address, so the upload address has to be put in front of
  // it.
  const QString imageUrl = message.value("image_url").toString();
  QVERIFY(imageUrl.startsWith("/images/"));
  const auto image = client.getUrl(server.uploadUrl() + imageUrl);
  QCOMPARE(image.status, 200);
  // The image must come back byte for byte, not converted or re-encoded.
  QCOMPARE(image.body, tinyPng());
  QCOMPARE(image.contentType, QByteArray("image/png"));
  QCOMPARE(client.get("/support/messages").array().size(), 1);
}

void TestDevServer::databaseFileKeepsAccountsAcrossRestarts() {
  QTemporaryDir dir;
  DevServerOptions options;
  // The directory is declared before both servers, so it is removed after they have closed the
  // file.
  options.dbPath = dir.filePath("dev.sqlite");
  {
    // The inner scope destroys the first server before the second one opens the same file, as a
    // restart would.
    DevServer server(options);
    QVERIFY(server.listen());
    QVERIFY(DevClient(server.baseUrl()).signUp("ivan") > 0);
  }
  DevServer again(options);
  QVERIFY(again.listen());
  DevClient client(again.baseUrl());
  // The account was made through the first server, so this sign-in can succeed only from what the
  // file kept.
  QVERIFY(client.signIn("ivan", "password1"));
  // Seeding happens once per database file.
  QCOMPARE(client.get("/plans/list").array().size(), 4);
}

// Runs the built program as a separate process and checks that its command line options reach the
// server. The path comes from the environment, and the test is skipped when it is not set.
void TestDevServer::programServesOnGivenPort() {
  const QString program = qEnvironmentVariable("LIRANO_TEST_LIRANO_DEVSERVER");
  if (program.isEmpty())
    QSKIP("lirano-devserver not built");
  QTemporaryDir dir;
  QProcess process;
  // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port has to
  // be read from the program's output.
  process.start(program, {"--port", "0", "--db", dir.filePath("db.sqlite"), "--admin-password",
                          "cli-secret"});
  QVERIFY(process.waitForStarted());
  // Waits for a whole line, since reading after the first bytes could cut the address short.
  QVERIFY(QTest::qWaitFor([&] { return process.canReadLine(); }, 10000));
  const QString line = QString::fromUtf8(process.readLine());
  const auto match = QRegularExpression("http://127\\.0\\.0\\.1:(\\d+)").match(line);
  QVERIFY2(match.hasMatch(), qPrintable(line));
  // The whole match is the base address; the port group is not needed on its own.
  DevClient client(match.captured(0));
  QCOMPARE(client.get("/health").status, 200);
  QVERIFY(client.signIn("admin", "cli-secret"));
#ifdef Q_OS_WIN
  process.kill(); // a console program takes no WM_CLOSE, and no stop request is asked of it
#else
  // Asks the process to stop, and the wait below then checks that it does so within 5 s.
  process.terminate();
#endif
  QVERIFY(process.waitForFinished(5000));
}

// The tests need an event loop for the network but no windows, so no display is required.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
