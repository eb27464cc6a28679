/*
 * Stands in for a real desktop service by storing what it receives, or throwing NotificationError
 * when told to refuse.
 */
#include "core/notifications/recording_desktop_notifier.h"

namespace lirano {

QCoro::Task<> RecordingDesktopNotifier::initialize(NotificationIdentity id) {
  // Counted before the refusal, so failed attempts show up too.
  ++initializeCalls;
  if (refuseInitialize)
    throw NotificationError(QStringLiteral("служба уведомлений недоступна"));
  identity = std::move(id);
  co_return;
}

QCoro::Task<> RecordingDesktopNotifier::show(int id, QString title, QString body) {
  if (refuseShow)
    throw NotificationError(QStringLiteral("уведомление отклонено"));
  shown.push_back(Notice{id, std::move(title), std::move(body)});
  co_return;
}

} // namespace lirano
