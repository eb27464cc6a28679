#include "tray_icon.h"

#include <QAction>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWindow>

namespace lirano {

QIcon pngIcon(const QString &file, int size) {
  QImageReader reader(file, "png");
  reader.setScaledSize(QSize(size, size));
  return QIcon(QPixmap::fromImage(reader.read()));
}

TrayIcon::TrayIcon(QObject *parent) : QObject(parent) {
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return;
  // A QMenu is a widget and can't have this plain QObject as its parent, so the destructor deletes
  // it.
  m_menu = new QMenu();
  m_toggle = m_menu->addAction(QString());
  connect(m_toggle, &QAction::triggered, this, &TrayIcon::toggleVpn);
  m_menu->addSeparator();
  connect(m_menu->addAction(QStringLiteral("Показать окно")), &QAction::triggered, this,
          &TrayIcon::showWindow);
  connect(m_menu->addAction(QStringLiteral("Выйти")), &QAction::triggered, this,
          &TrayIcon::quitRequested);

  m_tray = new QSystemTrayIcon(this);
  m_tray->setContextMenu(m_menu);
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
      showWindow();
  });
  // The toggle entry was created without text; this call fills it in before the icon is shown.
  updateTrayIcon(false);
  m_tray->show();
}

TrayIcon::~TrayIcon() {
  delete m_menu;
}

void TrayIcon::updateTrayIcon(bool connected) {
  m_connected = connected;
  if (!m_tray)
    return;
  m_tray->setIcon(pngIcon(connected ? QStringLiteral(":/assets/tray_connected.png")
                                    : QStringLiteral(":/assets/tray_disconnected.png"),
                          64));
  m_tray->setToolTip(connected ? QStringLiteral("ЛираноVPN — подключено")
                               : QStringLiteral("ЛираноVPN — отключено"));
  m_toggle->setText(connected ? QStringLiteral("Отключить VPN") : QStringLiteral("Подключить VPN"));
}

void TrayIcon::showMessage(const QString &text) {
  if (m_tray)
    m_tray->showMessage(QStringLiteral("ЛираноVPN"), text, QSystemTrayIcon::Warning, 5000);
}

void TrayIcon::showWindow() {
  if (!m_window)
    return;
  // A minimized window comes back at its size (a second start of the program asks for this too).
  if (m_window->windowStates() & Qt::WindowMinimized)
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
  m_window->show();
  m_window->raise();
  m_window->requestActivate();
}

} // namespace lirano
