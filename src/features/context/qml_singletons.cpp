// The QML_SINGLETON factories of the controllers: each hands out the instance its engine's
// registry made (AppContext::attachTo), owned by C++.

#include "features/auth/auth_notifier.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/app_context.h"
#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/settings/settings_notifier.h"

#include <QJSEngine>

namespace lirano {

namespace {

template <typename T> T *fromRegistry(QJSEngine *engine, T &(AppContext::*provider)()) {
  AppContext *context = AppContext::of(engine);
  if (!context) {
    qCritical("QML asked for a controller before AppContext::attachTo was called");
    return nullptr;
  }
  T *controller = &(context->*provider)();
  QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
  return controller;
}

} // namespace

AuthNotifier *AuthNotifier::create(QQmlEngine *, QJSEngine *js) {
  return fromRegistry(js, &AppContext::authProvider);
}

SettingsNotifier *SettingsNotifier::create(QQmlEngine *, QJSEngine *js) {
  return fromRegistry(js, &AppContext::settingsProvider);
}

CascadeKeysNotifier *CascadeKeysNotifier::create(QQmlEngine *, QJSEngine *js) {
  return fromRegistry(js, &AppContext::cascadeKeysProvider);
}

NotificationsNotifier *NotificationsNotifier::create(QQmlEngine *, QJSEngine *js) {
  return fromRegistry(js, &AppContext::notificationsProvider);
}

SupportUnreadNotifier *SupportUnreadNotifier::create(QQmlEngine *, QJSEngine *js) {
  return fromRegistry(js, &AppContext::supportUnreadProvider);
}

} // namespace lirano
