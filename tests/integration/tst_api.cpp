// The request pipeline against the reference backend: tokens, the single-flight refresh, the
// receive time-out retry and the endpoint switch, the request log, and what a failure carries.
#include "core/api/api_client.h"
#include "core/api/auth_interceptor.h"
#include "core/api/domain_manager.h"
#include "core/models/auth_response.h"
#include "core/storage/pref_keys.h"
#include "dev_server.h"
#include "support/check.h"
#include "support/refused_endpoint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace lirano;
using namespace std::chrono_literals;

using lirano::test::refusedEndpoint;

namespace {

// Shared by the whole process because a Qt message handler is a plain function with no object to
// write to. init() empties it, so a check on its content sees one test's lines.
QStringList g_console;
// Replaces Qt's own output while installed: a captured line goes into the list and is not printed.
void captureLine(QtMsgType, const QMessageLogContext &, const QString &msg) {
  g_console.append(msg);
}

// Besides signing in, it is one of the strings consoleLinesAndNoSecrets searches the logs and
// files for, so it must stay a text that would not turn up there by chance.
const QString kPassword = QStringLiteral("correct-horse-1");

// One test's backend and client. The order of the fields matters: they are destroyed from the last
// to the first, so the API client goes while the endpoints, the server and the environment it was
// built on still exist.
struct World {
  test::TestEnv env;
  dev::DevServer server;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<ApiClient> api;
  QString accessToken;
  QString refreshToken;

  // An empty address picks the default: the reference server as primary, a refused port as
  // fallback. With these defaults a request that fails on the server has no second place to
  // succeed, so a test sees the failure itself. Pass `log` to write somewhere other than the
  // environment's debug log.
  explicit World(const QString &primary = {}, const QString &fallback = {},
                 std::optional<FileLog> log = std::nullopt) {
    server.listen();
    domains = std::make_unique<DomainManager>(*env.store, env.clock,
                                              primary.isEmpty() ? server.baseUrl() : primary,
                                              fallback.isEmpty() ? refusedEndpoint() : fallback);
    api = std::make_unique<ApiClient>(ApiContext{*domains, *env.secure, env.clock,
                                                 log.value_or(env.debugLog()), server.uploadUrl()});
  }

  // Runs the task on the virtual clock. An exception from the task comes out of here, which
  // failureOf relies on.
  template <typename T> T run(QCoro::Task<T> task) {
    return test::runTask(std::move(task), &env.clock);
  }

  // Signs in through the API and stores the tokens, as the session controller does.
  [[nodiscard]] bool signIn() {
    // The account has to exist before the login below. A storage failure returns false, so call
    // this as QVERIFY(w.signIn()) to end the test there.
    server.createUser(QStringLiteral("ivan"), kPassword, QStringLiteral("ivan@example.ru"));
    const AuthResponse auth =
        AuthResponse::fromJson(run(api->login(QStringLiteral("ivan"), kPassword)));
    accessToken = auth.accessToken;
    refreshToken = auth.refreshToken;
    VERIFY_OR_FALSE(run(env.secure->saveTokens(accessToken, refreshToken)));
    // Drops the sign-in's own requests, so the counts and the first() lookups in the tests begin
    // with what the test itself sends.
    server.clearRequestLog();
    return true;
  }

  // Reads the file anew at each call. A file that cannot be opened gives an empty text, on which a
  // "does not contain" check passes; pair such a check with one for a line that must be there.
  QString debugLogText() {
    QFile f(env.paths.debugLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  // Entries come in the order of arrival, so for a repeated request [0] is the first attempt and
  // [1] the repeat.
  QList<QJsonObject> logged(const QString &path) const { return server.requestLog(path); }

  // Give the name in lower case, as the log has it: the JSON lookup is case-sensitive. A missing
  // header gives a null string, which compares equal to an empty one.
  static QString header(const QJsonObject &entry, const char *name) {
    return entry.value(QStringLiteral("headers")).toObject().value(QLatin1String(name)).toString();
  }
};

// Runs `task` expecting an ApiFailure, and returns it.
template <typename T> ApiFailure failureOf(World &w, QCoro::Task<T> task) {
  // Catches ApiFailure alone; another exception leaves this function and fails the test.
  try {
    w.run(std::move(task));
  } catch (const ApiFailure &f) {
    return f;
  }
  // The task succeeded. This substitute has no status, so a comparison with 401 or 404 fails as it
  // should. Where a test expects the kind `unknown`, the kind alone cannot tell the two apart, but
  // the message can.
  return ApiFailure(FailureKind::unknown, QStringLiteral("no failure"));
}

} // namespace

// Each test makes its own World, but two things outlive it: the console list and the refresh flag,
// which AuthInterceptor keeps statically. That is why the refresh tests end by checking that the
// flag is down: left up, it would reach into the tests that follow.
class TestApi : public QObject {
  Q_OBJECT
private slots:
  // Qt Test calls this before each test function and before each data row, so the rows of
  // refreshOutcomes do not see one another's lines.
  void init() {
    g_console.clear();
    qInstallMessageHandler(captureLine);
  }
  // A null handler brings back Qt's default one. It runs after the test's World is gone, so lines
  // written during its destruction are still captured.
  void cleanup() { qInstallMessageHandler(nullptr); }

  // All three requests go out with tokens in the store, so a missing header is a choice made by
  // path and not a lack of a token.
  void tokenOnlyWhereItBelongs() {
    World w;
    QVERIFY(w.signIn());
    w.run(w.api->getPlans());
    w.run(w.api->send(ApiRequest::get(QStringLiteral("/health"))));
    w.run(w.api->getProfile());
    QCOMPARE(World::header(w.logged(QStringLiteral("/plans/list")).first(), "authorization"),
             QString());
    QCOMPARE(World::header(w.logged(QStringLiteral("/health")).first(), "authorization"),
             QString());
    const QJsonObject me = w.logged(QStringLiteral("/auth/me")).first();
    QCOMPARE(World::header(me, "authorization"), QStringLiteral("Bearer ") + w.accessToken);
    QCOMPARE(World::header(me, "accept"), QStringLiteral("application/json"));
    QCOMPARE(World::header(me, "content-type"), QStringLiteral("application/json"));
    QVERIFY(w.debugLogText().contains(QStringLiteral(": TOKEN OK for /auth/me\n")));
    // A token-free path leaves no token line in the debug log either. The check above proves that
    // the log was written at all.
    QVERIFY(!w.debugLogText().contains(QStringLiteral("/plans/list")));

    // Any path that merely contains a token-free part goes without a token too.
    QVERIFY(AuthInterceptor::isTokenFree(QStringLiteral("/support/health/check")));
    // A full address works as well as a bare path, since the match looks for the part anywhere in
    // the text.
    QVERIFY(AuthInterceptor::isTokenFree(w.api->uploadEndpoint() + QStringLiteral("/health")));
    QVERIFY(!AuthInterceptor::isTokenFree(QStringLiteral("/auth/me")));
  }

  // Follows one request through a refresh, so old and new tokens both had their chance to leak.
  // The expected "0ms" comes from the virtual clock, which stands still while the real loopback
  // exchange takes place.
  void consoleLinesAndNoSecrets() {
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    const Json me = w.run(w.api->getProfile()); // goes through a refresh
    QCOMPARE(me["username"].get<std::string>(), "ivan");
    // The refresh resolved the first failure, which therefore ends before the log stage: only
    // the repeat prints its line.
    QCOMPARE(g_console.filter(QStringLiteral("API: GET /auth/me")),
             QStringList({QStringLiteral("API: GET /auth/me → 200 in 0ms")}));
    // The refresh is a request too, but it prints no console line of its own.
    QCOMPARE(g_console.filter(QStringLiteral("/auth/refresh")), QStringList());
    const QString newAccess = *w.run(w.env.secure->getAccessToken());
    const QString newRefresh = *w.run(w.env.secure->getRefreshToken());
    // If the tokens had not changed, the loop below would look for the same strings twice and
    // prove nothing about the new ones.
    QVERIFY(newAccess != w.accessToken);
    // Three places are searched: the console, the debug log and the raw bytes of the environment's
    // files. The last covers the token store, which must not hold its tokens in clear text.
    const QString everything = g_console.join(QLatin1Char('\n')) + w.debugLogText() +
                               QString::fromUtf8(w.env.allFileBytes());
    for (const QString &secret : {w.accessToken, w.refreshToken, newAccess, newRefresh, kPassword})
      QVERIFY2(!everything.contains(secret), "a secret reached a log or file in clear text");
  }

  // The account exists but nobody signs in, so the store has neither an access token nor a refresh
  // token.
  void noTokenGoesWithoutAuthorization() {
    World w;
    w.server.createUser(QStringLiteral("ivan"), kPassword);
    const ApiFailure f = failureOf(w, w.api->getProfile());
    QCOMPARE(f.status(), 401);
    QVERIFY(w.debugLogText().contains(QStringLiteral("NO TOKEN for /auth/me")));
    QVERIFY(w.debugLogText().contains(
        QStringLiteral("API_ERROR /auth/me: type=badResponse code=401 msg=HTTP 401")));
    // Without a refresh token there is nothing to renew with, so the 401 goes straight to the
    // caller.
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 0);
  }

  void failureCarriesKindStatusBodyMessage() {
    World w;
    w.server.createUser(QStringLiteral("ivan"), kPassword);
    const ApiFailure f =
        failureOf(w, w.api->login(QStringLiteral("ivan"), QStringLiteral("wrong")));
    QCOMPARE(toString(f.kind()), toString(FailureKind::badResponse));
    QCOMPARE(f.status(), 401);
    QCOMPARE(f.detail()->get<std::string>(), "Неверный логин или пароль");
    QVERIFY(f.body().is_object());
    // The message is made from the status. The server's own text is in detail(), so code that
    // shows the reason to a user must read it there.
    QCOMPARE(f.message(), QStringLiteral("HTTP 401"));
    QCOMPARE(f.path, QStringLiteral("/auth/login"));
    // A refused login is not a session to refresh.
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 0);
  }

  // The normal course of an expired token: /auth/me gets 401, /auth/refresh renews, /auth/me goes
  // out once more with the marker header. That makes two requests to /auth/me and one refresh.
  void refreshRepeatsOnceWithMarker() {
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    w.run(w.api->getProfile());
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
    const auto attempts = w.logged(QStringLiteral("/auth/me"));
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(World::header(attempts[0], "x-retry-after-refresh"), QString());
    QCOMPARE(World::header(attempts[1], "x-retry-after-refresh"), QStringLiteral("true"));
    const auto refresh = w.logged(QStringLiteral("/auth/refresh")).first();
    // The refresh proves itself by the token in its body and does not carry the expired access
    // token.
    QCOMPARE(World::header(refresh, "authorization"), QString());
    // Compared as text, so a change in spacing or an added field fails here even if the JSON means
    // the same.
    QCOMPARE(refresh.value(QStringLiteral("body")).toString(),
             QStringLiteral("{\"refresh_token\":\"%1\"}").arg(w.refreshToken));
    // The backend gives a new refresh token with each renewal, and the client has to store it in
    // place of the used one.
    QVERIFY(*w.run(w.env.secure->getRefreshToken()) != w.refreshToken);
    QVERIFY(!AuthInterceptor::refreshInProgress());
  }

  // Mended: a 401 that arrives while another request renews the token waits for the new token
  // and is repeated once, instead of reaching its caller (who took it for "not bound").
  void twoSimultaneous401sRefreshOnceAndBothRepeat() {
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    // /auth/me fails first; the referral answer's 401 arrives while the refresh still runs.
    w.server.setLatency(QStringLiteral("/referrals/my"), 50);
    // In real milliseconds: the first 401 comes at about 0 and starts the refresh, the second at
    // about 50, and the refresh ends at about 400. Keep the second latency well below the third,
    // or the two 401s no longer overlap.
    w.server.setLatency(QStringLiteral("/auth/refresh"), 400);
    std::optional<Json> profile;
    std::optional<Json> referral;
    // Captures by reference, and a coroutine lambda keeps its captures in the lambda object, not
    // in the coroutine's frame. It therefore needs this name: a temporary would be gone before the
    // coroutine resumes.
    auto both = [&]() -> QCoro::Task<> {
      // A QCoro task starts when it is called, not when it is awaited, so both requests are out
      // before the first co_await.
      auto first = w.api->getProfile();
      auto second = w.api->getMyReferral();
      profile = co_await std::move(first);
      referral = co_await std::move(second);
    };
    w.run(both());
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
    QVERIFY(profile && profile->is_object());
    QVERIFY(referral);
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 2);
    const auto referrals = w.logged(QStringLiteral("/referrals/my"));
    QCOMPARE(referrals.size(), 2);
    const QString newAccess = *w.run(w.env.secure->getAccessToken());
    // The repeat must read the token again; sent with the header of its first attempt it would be
    // refused once more.
    QCOMPARE(World::header(referrals[1], "authorization"), QStringLiteral("Bearer ") + newAccess);
    QCOMPARE(World::header(referrals[1], "x-retry-after-refresh"), QStringLiteral("true"));
    QVERIFY(w.run(w.env.secure->hasTokens()));
    QVERIFY(!AuthInterceptor::refreshInProgress());
  }

  // A 401 met during a refresh that the backend refuses stays a 401 (not repeated), and the
  // session is over.
  void waitingRequestGetsItsOwn401WhenTheRefreshIsRefused() {
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    w.server.setLatency(QStringLiteral("/referrals/my"), 50);
    w.server.setLatency(QStringLiteral("/auth/refresh"), 400);
    // One failure is enough, because the two requests share one refresh. A second refresh would
    // succeed and show up in the counts below.
    w.server.failNext(QStringLiteral("/auth/refresh"), 1, 401);
    // Stays empty if the request succeeds, which the comparison with 401 then reports.
    std::optional<int> first;
    std::optional<int> second;
    auto both = [&]() -> QCoro::Task<> {
      auto a = w.api->getProfile();
      auto b = w.api->getMyReferral();
      // Each task has its own catch. With a shared one, the first failure would skip the second
      // await and its result would be lost.
      try {
        co_await std::move(a);
      } catch (const ApiFailure &f) {
        first = f.status();
      }
      try {
        co_await std::move(b);
      } catch (const ApiFailure &f) {
        second = f.status();
      }
    };
    w.run(both());
    QCOMPARE(first, std::optional<int>(401));
    QCOMPARE(second, std::optional<int>(401));
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
    // One request, against two in the test before: without a new token the waiting request is not
    // sent again.
    QCOMPARE(w.server.requestCount(QStringLiteral("/referrals/my")), 1);
    QVERIFY(!w.run(w.env.secure->hasTokens()));
    QVERIFY(!AuthInterceptor::refreshInProgress());
  }

  void repeatStill401ClearsTokensAndCaches() {
    World w;
    QVERIFY(w.signIn());
    // The user cache and the cached plans are filled first, so that the checks below can see them
    // being cleared.
    Json cachedUser = Json::object();
    cachedUser["id"] = 1;
    QVERIFY(w.run(w.env.secure->saveUserCache(cachedUser)));
    w.env.store->setString(keys::cachedPlans, QStringLiteral("[]"));
    // Two failures cover the first attempt and its repeat. The refresh between them succeeds, so
    // the backend is refusing a token it has just issued, and the client gives the session up
    // instead of refreshing in a circle.
    w.server.failNext(QStringLiteral("/auth/me"), 2, 401);
    const ApiFailure f = failureOf(w, w.api->getProfile());
    QCOMPARE(f.status(), 401);
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 2);
    QVERIFY(!w.run(w.env.secure->hasTokens()));
    QVERIFY(!w.run(w.env.secure->getUserCache()));
    QVERIFY(!w.env.store->contains(keys::cachedPlans));
    QVERIFY(
        w.debugLogText().contains(QStringLiteral("REFRESH auth rejected (401), clearing tokens")));
    QVERIFY(!AuthInterceptor::refreshInProgress());

    // Later requests go without a token and fail with 401; no refresh without a refresh token.
    QCOMPARE(failureOf(w, w.api->getProfile()).status(), 401);
    // Still the one refresh from before: the second getProfile() added none.
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
  }

  // A refresh answered with 401 or 403 ends the session. A server error, a success other than 200
  // or a broken connection keeps the tokens, so that trouble on the way does not sign the user
  // out.
  void refreshOutcomes_data() {
    QTest::addColumn<int>("status"); // answer of /auth/refresh; 0: connection dropped
    // Searched for as part of the log, so a row may give just the beginning of the line, as
    // "dropped" does.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("tokensKept");
    QTest::newRow("rejected 401") << 401 << "REFRESH auth rejected (401), clearing tokens" << false;
    QTest::newRow("rejected 403") << 403 << "REFRESH auth rejected (403), clearing tokens" << false;
    QTest::newRow("server error") << 500
                                  << "REFRESH transient error (500 / badResponse), keeping tokens"
                                  << true;
    QTest::newRow("other success") << 202 << "REFRESH non-200: 202, keeping tokens" << true;
    // A connection closed mid-answer: the exact kind depends on when Qt notices.
    QTest::newRow("dropped") << 0 << "REFRESH transient error (" << true;
  }
  void refreshOutcomes() {
    QFETCH(int, status);
    QFETCH(QString, line);
    QFETCH(bool, tokensKept);
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    if (status == 0)
      w.server.dropNext(QStringLiteral("/auth/refresh"), 1);
    else
      w.server.failNext(QStringLiteral("/auth/refresh"), 1, status);
    const ApiFailure f = failureOf(w, w.api->getProfile());
    QCOMPARE(f.status(), 401); // the 401 that started it
    // In none of the rows is there a new token, so the request is not repeated.
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1);
    QVERIFY2(w.debugLogText().contains(line), qPrintable(w.debugLogText()));
    QCOMPARE(w.run(w.env.secure->hasTokens()), tokensKept);
    QVERIFY(!AuthInterceptor::refreshInProgress());
  }

  // Mended: a refresh that hears nothing ends after the shared client's 15 seconds instead of
  // holding the single-refresh flag for the rest of the run; the next 401 refreshes again.
  void silentRefreshEndsAndTheNextOneWorks() {
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    // Far beyond the test's length, and in real time: the virtual clock does not bring this answer
    // closer.
    w.server.setLatency(QStringLiteral("/auth/refresh"), 60000);
    // Started but not yet passed to run(), so that the test itself decides when virtual time
    // moves.
    auto task = w.api->getProfile();
    // Runs the event loop until the server has the request. Advancing the clock earlier would move
    // time before the wait for an answer has begun.
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
    test::pump(50); // the client hears "sent" a moment after the server has the request
    QVERIFY(AuthInterceptor::refreshInProgress());
    w.env.clock.advance(15s);
    QCOMPARE(failureOf(w, std::move(task)).status(), 401);
    QVERIFY2(w.debugLogText().contains(
                 QStringLiteral("REFRESH transient error (null / receiveTimeout), keeping tokens")),
             qPrintable(w.debugLogText()));
    QVERIFY(!AuthInterceptor::refreshInProgress());
    QVERIFY(w.run(w.env.secure->hasTokens()));

    w.server.setLatency(QStringLiteral("/auth/refresh"), 0);
    const Json profile = w.run(w.api->getProfile());
    QVERIFY(profile.contains("username"));
    // The silent refresh and the one that worked. A flag left up by the first would have kept the
    // second from being sent.
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 2);
  }

  // Mended: a refresh answered after sign-out does not store the former session's tokens again.
  void refreshAnsweredAfterSignOutIsDropped() {
    World w;
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    w.server.setLatency(QStringLiteral("/auth/refresh"), 200); // real milliseconds
    // The refresh takes 200 real milliseconds, and the tokens must be cleared within them: after
    // the server has the refresh request and before its answer arrives.
    auto task = w.api->getProfile();
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
    w.env.secure->clearTokens(); // the user signs out meanwhile
    // The caller gets the 401 that started the refresh, although the backend did renew the token.
    QCOMPARE(failureOf(w, std::move(task)).status(), 401);
    QVERIFY(!w.run(w.env.secure->hasTokens()));
    QVERIFY(w.debugLogText().contains(
        QStringLiteral("REFRESH answer dropped: the session changed meanwhile")));
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1); // not repeated
    QVERIFY(!AuthInterceptor::refreshInProgress());
  }

  // A request that hears nothing for 15 seconds is sent once more, with 15 seconds of its own. If
  // that one is silent too, the caller gets the first failure.
  void receiveTimeoutTwiceGivesFirstFailure() {
    World w;
    QVERIFY(w.signIn());
    w.server.setLatency(QStringLiteral("/auth/me"), 60000);
    auto task = w.api->getProfile();
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1);
    test::pump(50); // the client hears "sent" a moment after the server has the request
    QVERIFY(w.env.clock.pendingOutsideWork() > 0); // the clock knows a request is out
    w.env.clock.advance(14s);
    // Gives a repeat sent too early the time to reach the server, so that the count below would
    // show it.
    test::pump(20);
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1);
    // 14 s + 1 s reaches the limit of 15 s exactly.
    w.env.clock.advance(1s);
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 2);
    test::pump(50); // the client hears "sent" a moment after the server has the request
    w.env.clock.advance(15s);
    const ApiFailure f = failureOf(w, std::move(task));
    QCOMPARE(toString(f.kind()), toString(FailureKind::receiveTimeout));
    QVERIFY(!f.status());
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 2);
    // 15000ms and not 30000ms: the line belongs to one attempt, not to both together.
    QVERIFY(g_console.contains(
        QStringLiteral("API: GET /auth/me → 0 ERROR in 15000ms: receiveTimeout")));
    // Each request out holds the clock's count up. One left over would make code that waits for
    // the count to reach zero, such as a drain loop, wait in vain.
    QCOMPARE(w.env.clock.pendingOutsideWork(), 0);
  }

  void receiveTimeoutThenAnswer() {
    World w;
    QVERIFY(w.signIn());
    w.server.setLatency(QStringLiteral("/auth/me"), 60000);
    auto task = w.api->getProfile();
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1);
    test::pump(50); // the client hears "sent" a moment after the server has the request
    // Set before the clock moves, because the time-out sends the repeat. The first request keeps
    // its long delay and the repeat is answered at once.
    w.server.setLatency(QStringLiteral("/auth/me"), 0);
    w.env.clock.advance(15s);
    const Json me = w.run(std::move(task));
    QCOMPARE(me["username"].get<std::string>(), "ivan");
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 2);
  }

  // Switching the region has a limit of 45 seconds, three times the ordinary one: nothing may
  // happen at 44 s, the repeat goes out at 45 s, and another 45 s end it.
  void operationTimeoutIsLonger() {
    World w;
    QVERIFY(w.signIn());
    w.server.setLatency(QStringLiteral("/vpn-keys/switch-region"), 60000);
    auto task = w.api->switchRegion(QStringLiteral("nl"), QStringLiteral("abc"));
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/vpn-keys/switch-region")), 1);
    test::pump(50); // the client hears "sent" a moment after the server has the request
    w.env.clock.advance(44s);
    test::pump(20);
    QVERIFY(!task.isReady());
    QCOMPARE(w.server.requestCount(QStringLiteral("/vpn-keys/switch-region")), 1);
    w.env.clock.advance(1s);
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/vpn-keys/switch-region")), 2);
    test::pump(50); // the client hears "sent" a moment after the server has the request
    w.env.clock.advance(45s);
    QCOMPARE(toString(failureOf(w, std::move(task)).kind()), toString(FailureKind::receiveTimeout));
  }

  void connectionErrorWithNoOtherEndpoint() {
    // Both addresses refuse, so the search pings two and finds none.
    const QString primary = refusedEndpoint();
    World w(primary, refusedEndpoint());
    const ApiFailure f = failureOf(w, w.api->getPlans());
    QCOMPARE(toString(f.kind()), toString(FailureKind::connectionError));
    QVERIFY(!f.status());
    QCOMPARE(g_console.filter(QStringLiteral("DOMAIN: ping")).size(), 2); // the search happened
    QVERIFY(!w.domains->currentEndpoint());
    // An endpoint is remembered only after it has answered; a failed search must not leave an
    // address behind for later runs.
    QVERIFY(!w.env.store->contains(keys::workingApiDomain));
  }

  void connectionErrorMovesToAnotherEndpoint() {
    // The World's own client is not used here. The second DomainManager below shares its store and
    // clock but has the server as fallback.
    World w(refusedEndpoint(), QString());
    // The devserver is the fallback here.
    auto domains = std::make_unique<DomainManager>(*w.env.store, w.env.clock, refusedEndpoint(),
                                                   w.server.baseUrl());
    ApiClient api(
        ApiContext{*domains, *w.env.secure, w.env.clock, w.env.debugLog(), w.server.uploadUrl()});
    const Json plans = w.run(api.getPlans());
    QVERIFY(plans.is_array());
    QCOMPARE(domains->currentEndpoint(), w.server.baseUrl());
    QCOMPARE(api.baseUrl(), w.server.baseUrl());
    // Stored as well as used, so the choice can be read back from the preferences.
    QCOMPARE(w.env.store->getString(keys::workingApiDomain), w.server.baseUrl());
    // The first attempt went to the refused port and never reached the server; this one is the
    // repeat.
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), 1);
  }

  void repeatOnAnotherEndpointIsNotRepeatedAgain() {
    World w;
    auto domains = std::make_unique<DomainManager>(*w.env.store, w.env.clock, refusedEndpoint(),
                                                   w.server.baseUrl());
    ApiClient api(
        ApiContext{*domains, *w.env.secure, w.env.clock, w.env.debugLog(), w.server.uploadUrl()});
    // More drops than the one repeat needs: a further repeat would be dropped as well and would be
    // seen in the count, not hidden behind a success.
    w.server.dropNext(QStringLiteral("/plans/list"), 3);
    const ApiFailure f = failureOf(w, api.getPlans());
    // The caller sees the first failure (the refused primary), after exactly one repeat.
    QCOMPARE(toString(f.kind()), toString(FailureKind::connectionError));
    QVERIFY(!f.status());
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), 1);
    // The move stays in force although the repeat failed: the server answered the search, and only
    // the request was dropped.
    QCOMPARE(domains->currentEndpoint(), w.server.baseUrl());
  }

  // A connection that closes inside the body is a broken connection, whatever Qt makes of it
  // (depending on timing it may finish such a reply as if it were complete, status and all): a
  // short answer is never taken for the whole one.
  void truncatedAnswerIsAConnectionFailure() {
    World w;
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&raw] {
      // One signal may stand for several waiting connections, so all of them are taken.
      while (QTcpSocket *s = raw.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
          s->readAll();
          // A request may arrive in pieces, with readyRead for each. The mark keeps the answer
          // from being written twice, which would add bytes to a body that has to stay short.
          if (s->property("answered").toBool())
            return;
          s->setProperty("answered", true);
          // Promises 64 bytes and sends the 10 of {"detail": before closing.
          s->write("HTTP/1.1 502 Bad Gateway\r\nContent-Type: application/json\r\n"
                   "Content-Length: 64\r\n\r\n{\"detail\":");
          // Closes after the written bytes have gone out, so the client does get the status line
          // and the start of the body.
          s->disconnectFromHost();
        });
      }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort());
    // The same address twice leaves the client no other endpoint to get a whole answer from.
    DomainManager domains(*w.env.store, w.env.clock, url, url);
    ApiClient api(
        ApiContext{domains, *w.env.secure, w.env.clock, w.env.debugLog(), w.server.uploadUrl()});
    const ApiFailure f = failureOf(w, api.getPlans());
    QCOMPARE(toString(f.kind()), toString(FailureKind::connectionError));
    // The 502 did arrive, but the failure must not carry it: a caller would take it for a complete
    // answer from the backend.
    QVERIFY(!f.status());
  }

  void clientDestroyedWithRequestOut() {
    World w;
    QVERIFY(w.signIn());
    w.server.setLatency(QStringLiteral("/auth/me"), 60000);
    auto task = w.api->getProfile();
    QTRY_COMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1);
    w.api.reset(); // cancels what is in flight, at once
    // Checked without running the event loop in between: the task has to end inside the client's
    // destructor, not at some later turn when the client is gone.
    QVERIFY(task.isReady());
    // The failure waits in the finished task and is thrown when run() takes its result.
    QCOMPARE(toString(failureOf(w, std::move(task)).kind()), toString(FailureKind::cancelled));
    QCOMPARE(w.env.clock.pendingOutsideWork(), 0);
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/me")), 1);
  }

  // The log points into a folder that does not exist. A refresh and a 404 are run through it, so
  // both the token lines and the error line are tried.
  void missingLogFolderChangesNothing() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-folder"));
    World w(QString(), QString(),
            FileLog(missing + QStringLiteral("/vpn_debug.log"), FileLog::Stamp::Micro));
    QVERIFY(w.signIn());
    w.server.expireAccessTokens();
    QCOMPARE(w.run(w.api->getProfile())["username"].get<std::string>(), "ivan");
    QCOMPARE(failureOf(w, w.api->send(ApiRequest::get(QStringLiteral("/nope")))).status(), 404);
    // Writing the log does not create the folder either.
    QVERIFY(!QDir(missing).exists());
    QCOMPARE(w.server.requestCount(QStringLiteral("/auth/refresh")), 1);
  }

  void insecureEndpointRefused() {
    // Plain http is accepted for the loopback addresses used in the other tests, but not for
    // another host.
    World w(QStringLiteral("http://api.example.org"), refusedEndpoint());
    const ApiFailure f = failureOf(w, w.api->getPlans());
    // The kind is `unknown` and not `connectionError`: the address is refused by rule, not because
    // a connection failed.
    QCOMPARE(toString(f.kind()), toString(FailureKind::unknown));
    QVERIFY(f.message().startsWith(QStringLiteral("Небезопасный адрес сервера")));
    // An upload endpoint in plain http on another host is refused the same way.
    ApiClient uploads(ApiContext{*w.domains, *w.env.secure, w.env.clock, w.env.debugLog(),
                                 QStringLiteral("http://upload.example.org")});
    const ImageAttachment png{QStringLiteral("iVBORw0KGgo="), QStringLiteral("a.png")};
    QCOMPARE(toString(failureOf(w, uploads.sendSupportMessage(std::nullopt, png)).kind()),
             toString(FailureKind::unknown));
  }
};

// Needs no display, but still provides the application object whose event loop the network and
// QTRY_COMPARE depend on.
QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
