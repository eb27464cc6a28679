#include "core/notifications/tray_desktop_notifier.h"

namespace lirano {

QCoro::Task<> TrayDesktopNotifier::initialize(NotificationIdentity identity) {
  // The process took the identity's AppUserModelID at start (adoptAppUserModelId), before its
  // first window: Windows reads it then, not when the tray starts.
  Q_UNUSED(identity);
  co_return;
}

QCoro::Task<> TrayDesktopNotifier::show(int id, QString title, QString body) {
  Q_UNUSED(id); // the tray balloon has no ids: a new notice simply follows the last one
  QSystemTrayIcon *tray = m_tray ? m_tray() : nullptr;
  if (!tray)
    throw NotificationError(QStringLiteral("значок в области уведомлений не создан"));
  if (!QSystemTrayIcon::supportsMessages())
    throw NotificationError(QStringLiteral("система не показывает уведомления"));
  tray->showMessage(title, body, QSystemTrayIcon::Information);
  co_return;
}

} // namespace lirano
