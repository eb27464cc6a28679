#include "features/context/startup_connect.h"

#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "features/auth/auth_notifier.h"
#include "features/common/key_cache.h"
#include "features/context/app_context.h"
#include "features/desktop/desktop_keys.h"
#include "features/desktop/desktop_rules.h"
#include "features/home/home_notifier.h"

#include <QCoroSignal>
#include <QPointer>

namespace lirano {

namespace {

bool checkEnded(AuthStatus s) {
  return s != AuthStatus::initial && s != AuthStatus::loading;
}

} // namespace

QCoro::Task<bool> connectOnStartIfWanted(PreferenceStore &store, SecureStorage &secure,
                                         AuthState session, std::function<HomeNotifier *()> home) {
  const bool enabled = store.getBool(keys::connectOnStart).value_or(false);
  if (!enabled)
    co_return false;
  const bool cached = co_await KeyCache(secure).hasLink();
  if (!desktop::shouldConnectOnStart(enabled, session.status == AuthStatus::authenticated,
                                     session.hasDevice, cached)) {
    qCInfo(lcStartup).noquote() << "STARTUP: connect on start skipped (not signed in, not bound "
                                   "or no key cached)";
    co_return false;
  }
  HomeNotifier *made = home ? home() : nullptr;
  if (!made)
    co_return false;
  QPointer<HomeNotifier> controller(made);
  co_await controller->whenInitialized();
  if (!controller)
    co_return false;
  const VpnStatus now = controller->state().vpnStatus;
  if (now != VpnStatus::disconnected && now != VpnStatus::error)
    co_return false;
  qCInfo(lcStartup).noquote() << "STARTUP: connecting on start";
  co_await controller->toggleWithSettings();
  co_return true;
}

QCoro::Task<bool> connectOnStartAfterSessionCheck(AppContext &context) {
  QPointer<AppContext> app(&context);
  if (!app->services().store.getBool(keys::connectOnStart).value_or(false))
    co_return false;
  QPointer<AuthNotifier> auth(&app->authProvider());
  while (auth && !checkEnded(auth->state().status))
    co_await qCoro(auth.data(), &NotifierBase::changed);
  if (!app || !auth)
    co_return false;
  co_return co_await connectOnStartIfWanted(app->services().store, app->services().secure,
                                            auth->state(),
                                            [app] { return app ? &app->homeProvider() : nullptr; });
}

} // namespace lirano
