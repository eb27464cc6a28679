#pragma once

// Shared by the session, settings, cascade and inbox tests: a private world (TestEnv), the
// reference backend on loopback, the shared API client and this computer's identity.

#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/models/auth_response.h"
#include "core/util/device_fingerprint.h"
#include "dev_server.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace lirano::test {

// Console lines written while it lives (any category), e.g. "CascadeKeys: ready after ~12s".
class ConsoleCapture {
public:
  ConsoleCapture() {
    s_active = this;
    m_previous = qInstallMessageHandler(&ConsoleCapture::handle);
  }
  ~ConsoleCapture() {
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
  }
  QStringList lines;
  bool contains(const QString &text) const {
    for (const QString &l : lines)
      if (l.contains(text))
        return true;
    return false;
  }

private:
  static void handle(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    if (s_active) {
      s_active->lines << msg;
      if (s_active->m_previous)
        s_active->m_previous(type, ctx, msg);
    }
  }
  static inline ConsoleCapture *s_active = nullptr;
  QtMessageHandler m_previous = nullptr;
};

// Lets real I/O run until `done` holds (work started without waiting); false after `limitMs`.
inline bool waitUntil(const std::function<bool()> &done, int limitMs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limitMs)
      return false;
    QTest::qWait(5);
  }
  return true;
}

struct SessionFixture {
  TestEnv env;
  dev::DevServer server;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<ApiClient> api;
  DeviceFingerprint fingerprint{*env.system, QStringLiteral("TESTPC")};

  SessionFixture() {
    // The backend judges subscriptions by real time; keep the program's clock beside it.
    env.clock.setWallTime(QDateTime::currentDateTime());
    if (!server.listen())
      qFatal("devserver did not listen");
    domains =
        std::make_unique<DomainManager>(*env.store, env.clock, server.baseUrl(), server.baseUrl());
    api = std::make_unique<ApiClient>(apiContext());
  }

  // Work still out when a test ends (a cancelled request is delivered later) must finish
  // while the clock and the server live.
  ~SessionFixture() {
    waitUntil([this] { return env.clock.pendingOutsideWork() == 0; }, 5000);
    QTest::qWait(10);
  }

  ApiContext apiContext() {
    return ApiContext{*domains, *env.secure, env.clock, env.debugLog(), server.uploadUrl()};
  }

  template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task), &env.clock); }

  // An account with a real sign-in: its tokens are stored as the app stores them.
  int signedInUser(const QString &username = QStringLiteral("ivan"),
                   const QString &password = QStringLiteral("password123")) {
    const int id = server.createUser(username, password, username + QStringLiteral("@example.org"));
    const Json answer = run(api->login(username, password));
    const AuthResponse r = AuthResponse::fromJson(answer);
    run(env.secure->saveTokens(r.accessToken, r.refreshToken));
    return id;
  }
  void activeSubscription(int userId, int days = 30) {
    server.setSubscription(userId, QStringLiteral("plan_3"), env.clock.now().addDays(days));
  }
  QString myDeviceId() { return run(fingerprint.getDeviceInfo()).deviceId; }
  void bindThisComputer() {
    const DeviceInfo info = run(fingerprint.getDeviceInfo());
    run(api->bindDevice(info.deviceId, info.deviceName, QStringLiteral("computer")));
  }
  QString debugLogText() const {
    QFile f(env.paths.debugLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

} // namespace lirano::test
