#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWindow>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lirano {

// A PNG from the resources as an icon decoded at `size` pixels (not at the file's size, which
// would stay on the heap as long as the icon).
QIcon pngIcon(const QString &file, int size);

// The program's own tray icon and menu. The tray channel is in-process: the connection
// controller calls updateTrayIcon(connected) and listens to toggleVpn().
class TrayIcon : public QObject {
  Q_OBJECT
public:
  explicit TrayIcon(QObject *parent = nullptr);
  ~TrayIcon() override;

  // False where the desktop has no tray (the window then closes normally).
  bool isAvailable() const { return m_tray != nullptr; }
  QSystemTrayIcon *systemTrayIcon() const { return m_tray; }
  // The window that "Показать" and a click on the icon bring back.
  void setWindow(QWindow *window) { m_window = window; }
  bool isConnected() const { return m_connected; }

public slots:
  // "updateTrayIcon": the connected or disconnected icon, tooltip and menu text.
  void updateTrayIcon(bool connected);
  void showWindow();
  // A short message from the icon (a failed connect from the menu).
  void showMessage(const QString &text);

signals:
  // "toggleVpn": the menu asks to connect or disconnect.
  void toggleVpn();
  void quitRequested();

private:
  QSystemTrayIcon *m_tray = nullptr;
  QMenu *m_menu = nullptr;
  QAction *m_toggle = nullptr;
  QPointer<QWindow> m_window;
  bool m_connected = false;
};

} // namespace lirano
