#pragma once

#include "ui/home/logic/home_screen_deps.h"
#include "ui/messaging/logic/messaging_screen_deps.h"
#include "ui/profile/logic/profile_screen_deps.h"
#include "ui/session/logic/session_source.h"
#include "ui/settings/logic/settings_screen_deps.h"
#include "ui/setup/logic/setup_screen_deps.h"
#include "ui/subscription/logic/subscription_screen_logic.h"

#include <QObject>
#include <QQmlEngine>

#include <functional>
#include <optional>

class QQmlEngine;

namespace lirano {

class Clock;
class MainTabIndex;
class Router;
class SessionBridge;

// What the screens of one QML engine reach: the session, the router, the main tab index and
// each screen area's parts. The program fills it from its registry; UI tests fill it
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

  // What each screen area works with, asked for by its screens as they are made; absent while
  // the area is not wired (its screens then show their layout without data and change nothing).
  // Lazy, as several controllers exist only after sign-in. The program fills them from its
  // registry; UI tests fill them with their own parts.
  std::function<std::optional<HomeScreenDeps>()> home;
  std::function<std::optional<SetupScreenDeps>()> setup;
  std::function<std::optional<SubscriptionScreenDeps>()> subscription;
  std::function<std::optional<SettingsScreenDeps>()> settings;
  std::function<std::optional<ProfileScreenDeps>()> profile;
  std::function<std::optional<MessagingScreenDeps>()> messaging;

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

// An area's parts as a screen's model takes them in componentComplete(): absent when the model
// has no engine (made from C++ in tests) or while the area is not wired.
template <typename Deps>
std::optional<Deps> screenDeps(const QObject *model,
                               std::function<std::optional<Deps>()> UiContext::*area) {
  QQmlEngine *engine = qmlEngine(model);
  if (!engine)
    return std::nullopt;
  const auto &ask = UiContext::of(engine)->*area;
  return ask ? ask() : std::nullopt;
}

} // namespace lirano
