#pragma once

#include <QObject>

namespace lirano {

// The in-process channel between the VPN engine and the tray icon: the engine sends the
// connection state ("updateTrayIcon"), the tray menu asks for a toggle ("toggleVpn").
class TrayChannel : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Tray side: the user picked the connect/disconnect item.
  void requestToggle() { emit toggleVpn(); }

signals:
  // To the tray icon: true while the tunnel is connected.
  void updateTrayIcon(bool connected);
  // From the tray menu.
  void toggleVpn();
};

} // namespace lirano
