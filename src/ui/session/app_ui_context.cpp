#include "app_ui_context.h"

#include "main_tab_index.h"
#include "router.h"
#include "session_bridge.h"

#include <QQmlEngine>

namespace lirano {

namespace {
constexpr char kProperty[] = "_liranoUiContext";
}

UiContext::UiContext(SessionSource &session, Clock &clock, QObject *parent)
    : QObject(parent), m_session(session), m_clock(clock),
      m_bridge(new SessionBridge(session, clock, this)), m_router(new Router(session, this)),
      m_mainTab(new MainTabIndex(this)) {}

UiContext::~UiContext() = default;

void UiContext::attach(QQmlEngine &engine) {
  engine.setProperty(kProperty, QVariant::fromValue<QObject *>(this));
}

void UiContext::setVpnConnected(bool connected) {
  if (connected == m_vpnConnected)
    return;
  m_vpnConnected = connected;
  emit vpnConnectedChanged();
}

UiContext *UiContext::of(QQmlEngine *engine) {
  auto *context =
      engine ? qobject_cast<UiContext *>(engine->property(kProperty).value<QObject *>()) : nullptr;
  if (!context)
    qFatal("UiContext::of: the engine has no UiContext attached");
  return context;
}

} // namespace lirano
