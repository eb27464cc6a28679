#pragma once

#include "core/async/clock.h"
#include "core/notifications/notification_service.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"

#include <QMap>
#include <QVariantMap>

#include <optional>

namespace lirano {

// A push message as the entry point reads it: the data map (only "type" is used) and the
// optional visible part.
struct PushMessage {
  QMap<QString, QString> data;
  struct Notification {
    std::optional<QString> title;
    std::optional<QString> body;
  };
  std::optional<Notification> notification;
};

// The two entry points that outside services call into the program: a background task
// scheduler and push messaging. This build registers neither with a service; a host that does
// calls these.
class BackgroundWorker {
public:
  BackgroundWorker(PreferenceStore &store, SecureStorage &secure, NotificationService &notices,
                   Clock &clock)
      : m_store(store), m_secure(secure), m_notices(notices), m_clock(clock) {}

  static inline const QString subscriptionCheckTask = QStringLiteral("subscriptionCheck");
  static constexpr int maxRecordedPushes = 50;

  // Background entry point: runs the subscription check for "subscriptionCheck", nothing for
  // other names. False when the check failed.
  QCoro::Task<bool> onBackgroundTask(QString taskName, QVariantMap inputData);

  // Push entry point. Errors of the desktop notices propagate; recording errors are dropped.
  QCoro::Task<> onPushMessage(PushMessage message);

  // Notice for 3 days, 1 day or less than a day left. Throws when the cached profile is not a
  // JSON object (or a notice is refused).
  QCoro::Task<> subscriptionCheck();

private:
  void recordPush(const QString &title, const QString &body);
  int pushNoticeId(const PushMessage &message, const QString &title, const QString &body) const;

  PreferenceStore &m_store;
  SecureStorage &m_secure;
  NotificationService &m_notices;
  Clock &m_clock;
};

} // namespace lirano
