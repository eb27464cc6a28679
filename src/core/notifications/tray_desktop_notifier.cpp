#include "core/notifications/tray_desktop_notifier.h"

#ifdef Q_OS_WIN
#include <shobjidl.h>
#include <windows.h>
#endif

namespace lirano {

QCoro::Task<> TrayDesktopNotifier::initialize(NotificationIdentity identity) {
#ifdef Q_OS_WIN
  // Toasts are grouped under the application user model id.
  SetCurrentProcessExplicitAppUserModelID(
      reinterpret_cast<PCWSTR>(identity.appUserModelId.utf16()));
#else
  Q_UNUSED(identity);
#endif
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
