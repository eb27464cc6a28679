#pragma once

#include "ui/logic/device_setup_controller.h"
#include "ui/logic/session_source.h"
#include "ui/logic/subscription_screen_logic.h"

#include <QObject>

#include <functional>
#include <optional>

class QQmlEngine;

namespace lirano {

class Clock;
class MainTabIndex;
class Router;
class SessionBridge;

// What the screens of one QML engine reach: the session, the router, the main tab index and the
// parts the set-up screen works with. The program fills it from its registry; UI tests fill it
// with their own parts. It is attached to its engine, so each QML singleton's create() finds
// the instance made for that engine (there is no process-wide instance).
class UiContext : public QObject {
  Q_OBJECT
public:
  UiContext(SessionSource &session, Clock &clock, QObject *parent = nullptr);
  ~UiContext() override;

  // Makes this context the one that `engine`'s singletons use.
  void attach(QQmlEngine &engine);
  static UiContext *of(QQmlEngine *engine);

  SessionSource &session() const { return m_session; }
  Clock &clock() const { return m_clock; }
  SessionBridge *sessionBridge() const { return m_bridge; }
  Router *routerProvider() const { return m_router; }
  MainTabIndex *mainTabProvider() const { return m_mainTab; }

  // Whether the tunnel is up (the VPN tab's icon); the program follows the connection
  // controller, tests set it.
  bool vpnConnected() const { return m_vpnConnected; }
  void setVpnConnected(bool connected);

  // What the main screen does beyond showing tabs; each is optional until its controller
  // exists. Installed by the program from its registry.
  struct MainScreenWiring {
    std::function<void()> installHooks;     // after the first frame: device and sign-out hooks
    std::function<void()> applyStartupData; // after the hooks: hand out the start-up bundle
    std::function<void()> loadSubscription; // the subscription tab was opened
    std::function<void()> resumed;          // the window came back to the foreground
  };
  MainScreenWiring mainScreen;

  // The set-up screen's parts; absent while the backend layer is not wired (the screen then
  // shows its layout without loading anything).
  std::function<std::optional<DeviceSetupDeps>()> setupDeps;

  // The subscription tab's parts; absent while the registry is not wired (the tab then shows
  // its layout without data).
  std::function<std::optional<SubscriptionScreenDeps>()> subscriptionDeps;

signals:
  void vpnConnectedChanged();

private:
  SessionSource &m_session;
  Clock &m_clock;
  SessionBridge *m_bridge;
  Router *m_router;
  MainTabIndex *m_mainTab;
  bool m_vpnConnected = false;
};

} // namespace lirano
