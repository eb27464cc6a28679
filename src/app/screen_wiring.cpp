#include "screen_wiring.h"

#include "core/api/domain_manager.h"
#include "core/logging/log.h"
#include "features/auth/auth_notifier.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/app_context.h"
#include "features/notifications/support_unread_notifier.h"
#include "ui/logic/main_screen_rules.h"
#include "ui/session/app_ui_context.h"

namespace lirano {

void wireUi(UiContext &ui, AppContext &app) {
  ui.setupDeps = [&ui, &app]() -> std::optional<DeviceSetupDeps> {
    const AppServices &s = app.services();
    return DeviceSetupDeps{
        app.apiClientProvider(), s.fingerprint, s.secure, s.store, s.clock, ui.session(), [&app] {
          app.cascadeKeysProvider().requestKeys();
        }};
  };

  // Hooks of the controllers that exist; the connection and subscription controllers add
  // theirs here (clear the key on sign-out and unbinding, bound/unbound hand-over).
  ui.mainScreen.installHooks = [] { qCDebug(lcUi).noquote() << "MAIN: hooks installed"; };

  ui.mainScreen.applyStartupData = [&app] {
    StartupHandOff handOff;
    handOff.setSupportUnread = [&app](int count) {
      app.supportUnreadProvider().setFromStartup(count);
    };
    // The subscription controller takes the whole bundle once it exists.
    applyStartupData(app.authProvider().consumeStartupData(), handOff);
  };

  ui.mainScreen.loadSubscription = [] {};

  ui.mainScreen.resumed = [&app] {
    // The connection state comes from the connection controller once it exists; until then
    // the VPN counts as not connected.
    const ForegroundActions actions = foregroundActions(false);
    if (actions.restorePrimary)
      app.services().domains._tryRestorePrimary();
    if (actions.refreshProfile)
      app.authProvider().refreshProfile();
  };
}

} // namespace lirano
