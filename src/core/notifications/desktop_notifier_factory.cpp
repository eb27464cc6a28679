/*
 * Chooses the desktop notifier, first by whether the build has D-Bus and then by the operating
 * system.
 */
#include "core/notifications/desktop_notifier_factory.h"

#include "core/notifications/tray_desktop_notifier.h"

#ifdef LIRANO_HAVE_DBUS
#include "core/notifications/freedesktop_notifier.h"
#endif

namespace lirano {

std::unique_ptr<DesktopNotifier> makeDesktopNotifier(std::function<QSystemTrayIcon *()> tray,
                                                     OsKind os) {
#ifdef LIRANO_HAVE_DBUS
  if (os != OsKind::Windows)
    return std::make_unique<FreedesktopNotifier>();
#else
  Q_UNUSED(os);
#endif
  // The tray getter is passed on uncalled, so no icon is asked for here.
  return std::make_unique<TrayDesktopNotifier>(std::move(tray));
}

} // namespace lirano
