#include "screen_wiring.h"

#include "core/api/domain_manager.h"
#include "core/logging/log.h"
#include "features/auth/auth_notifier.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/app_context.h"
#include "features/home/home_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/subscription_notifier.h"
#include "ui/logic/main_screen_rules.h"
#include "ui/session/app_ui_context.h"
#include "url_opener.h"

#include <memory>

namespace lirano {

namespace {

bool vpnConnected(HomeNotifier &home) {
  return home.state().vpnStatus == VpnStatus::connected;
}

} // namespace

void wireUi(UiContext &ui, AppContext &app) {
  ui.setupDeps = [&ui, &app]() -> std::optional<DeviceSetupDeps> {
    const AppServices &s = app.services();
    return DeviceSetupDeps{
        app.apiClientProvider(), s.fingerprint, s.secure, s.store, s.clock, ui.session(), [&app] {
          app.cascadeKeysProvider().requestKeys();
        }};
  };

  ui.subscriptionDeps = [&app]() -> std::optional<SubscriptionScreenDeps> {
    return SubscriptionScreenDeps{app.subscriptionProvider(),
                                  app.paymentProvider(),
                                  app.apiClientProvider(),
                                  app.services().clock,
                                  [&app] { return app.authProvider().refreshProfile(); },
                                  [&app] { return app.homeProvider().loadExistingKey(); },
                                  openWithSystem};
  };

  // Each main screen installs them again; the connection controller is created with the first
  // one (it needs a signed-in session) and the tab icon follows it from then on.
  ui.mainScreen.installHooks = [&ui, &app, followed = std::make_shared<bool>(false)] {
    HomeNotifier &home = app.homeProvider();
    if (!*followed) {
      *followed = true;
      QObject::connect(&home, &NotifierBase::changed, &ui,
                       [&ui, &home] { ui.setVpnConnected(vpnConnected(home)); });
    }
    ui.setVpnConnected(vpnConnected(home));

    SubscriptionNotifier &subscription = app.subscriptionProvider();
    AuthNotifier &auth = app.authProvider();
    subscription.setOnCurrentDeviceUnbound([&home, &auth] {
      home.clearKey(); // not waited for
      auth.deviceUnbound();
    });
    subscription.setOnDeviceBound([&app, &auth] {
      auth.deviceBound();
      app.cascadeKeysProvider().ensureKeys();
    });
    auth.setOnLogout([&home] { return home.clearKey(); }); // waited for by the sign-out
    qCDebug(lcUi).noquote() << "MAIN: hooks installed";
  };

  ui.mainScreen.applyStartupData = [&app] {
    StartupHandOff handOff;
    handOff.setSupportUnread = [&app](int count) {
      app.supportUnreadProvider().setFromStartup(count);
    };
    handOff.loadSubscriptionFromStartup = [&app](const Json &bundle) {
      app.subscriptionProvider().loadFromStartup(bundle);
    };
    applyStartupData(app.authProvider().consumeStartupData(), handOff);
  };

  ui.mainScreen.loadSubscription = [&app] { app.subscriptionProvider().load(); };

  ui.mainScreen.resumed = [&app] {
    const ForegroundActions actions = foregroundActions(vpnConnected(app.homeProvider()));
    if (actions.restorePrimary)
      app.services().domains._tryRestorePrimary();
    if (actions.refreshProfile)
      app.authProvider().refreshProfile();
    if (actions.loadSubscription)
      app.subscriptionProvider().load();
  };
}

} // namespace lirano
