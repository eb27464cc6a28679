#pragma once

// A signed-in account on the reference backend, with the client parts the subscription
// controller and the payment flow use: API client, preference store, secure storage, device
// identity, desktop notices (recorded), all on a virtual clock.

#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "features/subscription/subscription_notifier.h"
#include "support/backend_world.h"

#include <QJsonArray>
#include <QTcpServer>

#include <memory>

namespace lirano::test {

struct SubscriptionWorld : BackendWorld {
  inline static const QString kPassword = QStringLiteral("correct-horse-1");

  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};
  QString deviceId;
  QString deviceName;
  int userId = -1;

  SubscriptionWorld()
      : BackendWorld(
            ClientOptions{.fallback = Fallback::refused, .hostName = QStringLiteral("testhost")}) {
    run(notices.init());
    const DeviceInfo info = run(fingerprint.getDeviceInfo());
    deviceId = info.deviceId;
    deviceName = info.deviceName;
  }

  // A new account (trial plan) signed in through the API, tokens stored as the session does.
  void signIn(const QString &username = QStringLiteral("ivan")) {
    userId = BackendWorld::signIn(username, kPassword, username + QStringLiteral("@example.ru"));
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
