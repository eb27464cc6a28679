#pragma once

// The reference backend on loopback and the client parts in front of it, for the tests that talk
// to it: a private TestEnv, the endpoint switcher, the API client, this computer's identity, and
// signing in as the session does. Header-only: only tests that link the devserver include it.

#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/models/auth_response.h"
#include "core/util/device_fingerprint.h"
#include "dev_server.h"
#include "support/refused_endpoint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

namespace lirano::test {

// Lets real I/O and posted events run until `done` holds (real milliseconds, no virtual time);
// false after `realLimitMs`.
inline bool waitUntil(const std::function<bool()> &done, int realLimitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > realLimitMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(1);
  }
  return true;
}

// What stands behind the primary endpoint: the same server, or a port where nothing answers.
enum class Fallback { sameServer, refused };

struct ClientOptions {
  Fallback fallback = Fallback::sameServer;
  QString hostName = QStringLiteral("TESTPC"); // this computer's name (device identity)
  // The backend judges subscriptions by real time: keep the program's clock beside it.
  bool wallTimeNow = false;
};

// One user's client of a backend: its own data folder, clock and storage, the endpoint
// switcher and the API client.
struct TestClient {
  TestEnv env;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<ApiClient> api;
  DeviceFingerprint fingerprint;
  QString uploadUrl;

  TestClient(const QString &primary, const QString &fallback, QString upload,
             const ClientOptions &options = {})
      : fingerprint(*env.system, options.hostName), uploadUrl(std::move(upload)) {
    if (options.wallTimeNow)
      env.clock.setWallTime(QDateTime::currentDateTime());
    domains = std::make_unique<DomainManager>(*env.store, env.clock, primary, fallback);
    api = std::make_unique<ApiClient>(apiContext());
  }
  TestClient(const dev::DevServer &server, const ClientOptions &options = {})
      : TestClient(server.baseUrl(),
                   options.fallback == Fallback::refused ? refusedEndpoint() : server.baseUrl(),
                   server.uploadUrl(), options) {}

  ApiContext apiContext() {
    return ApiContext{*domains, *env.secure, env.clock, env.debugLog(), uploadUrl};
  }

  template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task), &env.clock); }

  // Signs in through the API and stores the tokens as the session does.
  AuthResponse logIn(const QString &username, const QString &password) {
    const AuthResponse auth = AuthResponse::fromJson(run(api->login(username, password)));
    run(env.secure->saveTokens(auth.accessToken, auth.refreshToken));
    return auth;
  }
};

namespace detail {
// Listens before the client below reads its address.
struct ListeningServer {
  dev::DevServer server;
  ListeningServer() {
    if (!server.listen())
      qFatal("devserver did not listen");
  }
};
} // namespace detail

// The backend and one client of it.
struct BackendWorld : detail::ListeningServer, TestClient {
  explicit BackendWorld(const ClientOptions &options = {}) : TestClient(server, options) {}

  // A new account, signed in through the API with its tokens stored; returns its id.
  int signIn(const QString &username, const QString &password, const QString &email = {}) {
    const int id = server.createUser(username, password, email);
    logIn(username, password);
    return id;
  }
  // Stores a token the server issued for `userId` (no sign-in request), as a signed-in program
  // holds it.
  bool storeTokensOf(int userId, const QString &refreshToken = QStringLiteral("refresh")) {
    return run(env.secure->saveTokens(server.issueAccessToken(userId), refreshToken));
  }
};

} // namespace lirano::test
