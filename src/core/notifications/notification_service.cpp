/*
 * Guards the platform notifier so that it gets the program's identity before any notice.
 */
#include "core/notifications/notification_service.h"

#include "core/logging/log.h"

namespace lirano {

NotificationIdentity NotificationService::identity() {
  return {QStringLiteral("ЛираноVPN"), QStringLiteral("ror.avirivari.zer"),
          QStringLiteral("d3b5a6f1-2c4e-4a8b-9d0f-1e2a3b4c5d6e")};
}

QCoro::Task<> NotificationService::init() {
  if (m_initialized) {
    qCDebug(lcNotify) << "NOTIFY: already initialised";
    co_return;
  }
  co_await m_notifier.initialize(identity());
  // Set only once the platform has accepted; a refusal throws above and leaves the flag false, so
  // a later init tries again.
  m_initialized = true;
}

QCoro::Task<> NotificationService::show(QString title, QString body, int id) {
  if (!m_initialized)
    throw NotificationError(QStringLiteral("уведомления не инициализированы"));
  co_await m_notifier.show(id, std::move(title), std::move(body));
}

} // namespace lirano
