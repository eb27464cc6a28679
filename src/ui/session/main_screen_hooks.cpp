#include "main_screen_hooks.h"

#include "app_ui_context.h"

#include <QQmlEngine>

namespace lirano {

bool MainScreenHooks::vpnConnected() const {
  QQmlEngine *engine = qmlEngine(this);
  return engine && UiContext::of(engine)->vpnConnected();
}

void MainScreenHooks::componentComplete() {
  connect(UiContext::of(qmlEngine(this)), &UiContext::vpnConnectedChanged, this,
          &MainScreenHooks::vpnConnectedChanged);
  emit vpnConnectedChanged();
}

void MainScreenHooks::firstFrame() {
  if (m_started)
    return;
  m_started = true;
  const auto &wiring = UiContext::of(qmlEngine(this))->mainScreen;
  if (wiring.installHooks)
    wiring.installHooks();
  if (wiring.applyStartupData)
    wiring.applyStartupData();
}

void MainScreenHooks::resumed() {
  if (const auto &resumed = UiContext::of(qmlEngine(this))->mainScreen.resumed)
    resumed();
}

void MainScreenHooks::loadSubscription() {
  if (const auto &load = UiContext::of(qmlEngine(this))->mainScreen.loadSubscription)
    load();
}

} // namespace lirano
