#pragma once

#include "core/notifications/desktop_notifier.h"

#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

namespace lirano {

// Windows: the toast shown through the program's own tray icon. The icon is made by the shell
// after the notices are initialised, so it is looked up at each show.
class TrayDesktopNotifier final : public DesktopNotifier {
public:
  explicit TrayDesktopNotifier(std::function<QSystemTrayIcon *()> tray) : m_tray(std::move(tray)) {}

  QCoro::Task<> initialize(NotificationIdentity identity) override;
  QCoro::Task<> show(int id, QString title, QString body) override;

private:
  std::function<QSystemTrayIcon *()> m_tray;
};

} // namespace lirano
