#pragma once

#include "features/devices/device_setup_controller.h"
#include "features/subscription/profile_notifier.h"
#include "ui/messaging/logic/messaging_deps.h"
#include "ui/session/logic/session_source.h"
#include "ui/settings/logic/settings_screen_deps.h"
#include "ui/subscription/logic/subscription_screen_logic.h"

#include <QObject>

#include <functional>
#include <optional>

class QQmlEngine;

namespace lirano {

class AppPrefsNotifier;
class Clock;
class DiagnosticsNotifier;
class HomeSource;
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
  // The profile screen's parts, likewise (the clipboard is filled in by the screen).
  std::function<std::optional<ProfileDeps>()> profileDeps;

  // The home screen's controllers; absent (or null) while they are not wired (the screen then
  // shows its layout without acting).
  std::function<HomeSource *()> homeSource;

  // The settings screens' parts; absent while the registry is not wired (the screens then show
  // the default choices and change nothing).
  std::function<std::optional<SettingsScreenDeps>()> settingsDeps;

  // The messaging screens' parts (support chat, chat list, notices); absent likewise.
  std::function<std::optional<MessagingDeps>()> messagingDeps;

  // The settings' "Приложение" section and the diagnostics page (absent: shown without data).
  AppPrefsNotifier *appPrefs = nullptr;
  DiagnosticsNotifier *diagnostics = nullptr;
  std::function<void(const QString &folder)> openFolder; // shows a saved report's folder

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
