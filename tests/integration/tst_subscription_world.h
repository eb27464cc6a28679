#pragma once

// A signed-in account on the reference backend, with the client parts the subscription
// controller and the payment flow use: API client, preference store, secure storage, device
// identity, desktop notices (recorded), all on a virtual clock.

#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/models/auth_response.h"
#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "core/util/device_fingerprint.h"
#include "dev_server.h"
#include "features/subscription/subscription_notifier.h"
#include "support/refused_endpoint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

#include <functional>
#include <memory>

namespace lirano::test {

// Lets real I/O and posted events run until `done` holds (real milliseconds, no virtual time).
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

struct SubscriptionWorld {
  inline static const QString kPassword = QStringLiteral("correct-horse-1");

  TestEnv env;
  dev::DevServer server;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<ApiClient> api;
  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};
  DeviceFingerprint fingerprint{*env.system, QStringLiteral("testhost")};
  QString deviceId;
  QString deviceName;
  int userId = -1;

  SubscriptionWorld() {
    server.listen();
    domains =
        std::make_unique<DomainManager>(*env.store, env.clock, server.baseUrl(), refusedEndpoint());
    api = std::make_unique<ApiClient>(
        ApiContext{*domains, *env.secure, env.clock, env.debugLog(), server.uploadUrl()});
    run(notices.init());
    const DeviceInfo info = run(fingerprint.getDeviceInfo());
    deviceId = info.deviceId;
    deviceName = info.deviceName;
  }

  template <typename T> T run(QCoro::Task<T> task) { return runTask(std::move(task), &env.clock); }

  // A new account (trial plan) signed in through the API, tokens stored as the session does.
  void signIn(const QString &username = QStringLiteral("ivan")) {
    userId = server.createUser(username, kPassword, username + QStringLiteral("@example.ru"));
    const AuthResponse auth = AuthResponse::fromJson(run(api->login(username, kPassword)));
    run(env.secure->saveTokens(auth.accessToken, auth.refreshToken));
    server.clearRequestLog();
  }

  SubscriptionDeps deps() {
    return SubscriptionDeps{*api, *env.store, *env.secure, fingerprint, notices};
  }

  std::unique_ptr<SubscriptionNotifier> notifier() {
    return std::make_unique<SubscriptionNotifier>(deps());
  }

  // Waits for the identity read of creation and every price step.
  static bool settle(const SubscriptionNotifier &n) {
    return waitUntil([&] { return n.pendingPriceSteps() == 0 && n.state().currentDeviceId; });
  }

  QList<QJsonObject> logged(const QString &path) const { return server.requestLog(path); }
};

} // namespace lirano::test
