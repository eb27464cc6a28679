#include "screen_wiring.h"

#include "home_source_adapter.h"

#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/async/task_scope.h"
#include "core/logging/log.h"
#include "core/util/build_settings.h"
#include "features/auth/auth_notifier.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/app_context.h"
#include "features/home/home_notifier.h"
#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/subscription_notifier.h"
#include "features/support/admin_chats_notifier.h"
#include "features/support/support_chat_notifier.h"
#include "ui/session/app_ui_context.h"
#include "ui/session/logic/main_screen_rules.h"
#include "ui/setup/logic/setup_session.h"
#include "url_opener.h"

#include <QPointer>

#include <memory>

namespace lirano {

namespace {

bool vpnConnected(HomeNotifier &home) {
  return home.state().vpnStatus == VpnStatus::connected;
}

} // namespace

void wireUi(UiContext &ui, AppContext &app, DesktopParts desktop) {
  // The tasks the screens' hooks start without waiting; they live as long as the hooks.
  auto tasks = std::make_shared<TaskScope>(lcUi(), QStringLiteral("MAIN"));
  // Each area reads the registry once, when its screen asks; a controller made on first use that
  // the screen only may need (the connection controller, the cascade key store) is asked for
  // inside the callback that needs it, so opening a screen makes nothing it does not use.

  // The home screen's controllers, made with the first home screen (a signed-in session).
  ui.home = [&ui, &app,
             made =
                 std::make_shared<QPointer<AppHomeSource>>()]() -> std::optional<HomeScreenDeps> {
    if (!*made)
      *made = new AppHomeSource(app, &ui);
    return HomeScreenDeps{**made};
  };

  ui.setup = [&ui, &app]() -> std::optional<SetupScreenDeps> {
    const AppServices &s = app.services();
    return SetupScreenDeps{{app.apiClientProvider(), s.fingerprint, s.secure, s.store, s.clock,
                            setupSessionOf(ui.session()),
                            [&app] { app.cascadeKeysProvider().requestKeys(); }}};
  };

  ui.subscription = [&app]() -> std::optional<SubscriptionScreenDeps> {
    AuthNotifier &auth = app.authProvider();
    return SubscriptionScreenDeps{app.subscriptionProvider(),
                                  app.paymentProvider(),
                                  app.services().clock,
                                  [&auth] { return auth.refreshProfile(); },
                                  [&app] { return app.homeProvider().loadExistingKey(); },
                                  openWithSystem};
  };

  ui.settings = [&app, desktop]() -> std::optional<SettingsScreenDeps> {
    return SettingsScreenDeps{app.settingsProvider(),   app.cascadeKeysProvider(),
                              desktop.runningProcesses, desktop.appPrefs,
                              desktop.diagnostics,      desktop.openFolder};
  };

  // The session controller takes the current password first; it travels as "old_password".
  ui.profile = [&ui, &app]() -> std::optional<ProfileScreenDeps> {
    const AppServices &s = app.services();
    AuthNotifier &auth = app.authProvider();
    return ProfileScreenDeps{{app.apiClientProvider(),
                              s.store,
                              s.clock,
                              [&ui] { return ui.session().user(); },
                              [&auth](QString name) { return auth.updateProfile(std::move(name)); },
                              [&auth](QString currentPassword, QString newPassword) {
                                return auth.changePassword(std::move(currentPassword),
                                                           std::move(newPassword));
                              },
                              [&auth] { return auth.logout(); },
                              {}}};
  };

  ui.messaging = [&app]() -> std::optional<MessagingScreenDeps> {
    const AppServices &s = app.services();
    const BuildSettings settings = BuildSettings::fromEnvironment();
    ApiClient &api = app.apiClientProvider();
    return MessagingScreenDeps{
        s.clock,
        app.notificationsProvider(),
        app.supportUnreadProvider(),
        settings.supportBot,
        settings.telegramWebHost,
        api.uploadEndpoint(),
        [&api, &s](std::optional<qint64> chatUserId) {
          return std::make_unique<SupportChatNotifier>(
              SupportChatDeps{api, s.store, s.clock, chatUserId});
        },
        [&api, &s] { return std::make_unique<AdminChatsNotifier>(api, s.clock); },
        [](const QUrl &url) { return openWithSystem(url, UrlTarget::externalApplication); }};
  };

  // The main screen's hooks. Each main screen installs them again; the connection controller
  // is created with the first one (it needs a signed-in session) and the tab icon follows it
  // from then on.
  ui.mainScreen.installHooks = [&ui, &app, tasks, followed = std::make_shared<bool>(false)] {
    HomeNotifier &home = app.homeProvider();
    if (!*followed) {
      *followed = true;
      QObject::connect(&home, &NotifierBase::changed, &ui,
                       [&ui, &home] { ui.setVpnConnected(vpnConnected(home)); });
    }
    ui.setVpnConnected(vpnConnected(home));

    SubscriptionNotifier &subscription = app.subscriptionProvider();
    AuthNotifier &auth = app.authProvider();
    CascadeKeysNotifier &cascade = app.cascadeKeysProvider();
    subscription.setOnCurrentDeviceUnbound([&home, &auth, tasks] {
      tasks->start(home.clearKey(), "clearing the key"); // not waited for
      auth.deviceUnbound();
    });
    subscription.setOnDeviceBound([&auth, &cascade, tasks] {
      auth.deviceBound();
      tasks->start(cascade.ensureKeys(), "cascade keys");
    });
    auth.setOnLogout([&home] { return home.clearKey(); }); // waited for by the sign-out
    qCDebug(lcUi).noquote() << "MAIN: hooks installed";
  };

  ui.mainScreen.applyStartupData = [&app, tasks] {
    StartupHandOff handOff;
    handOff.setSupportUnread = [&app](int count) {
      app.supportUnreadProvider().setFromStartup(count);
    };
    handOff.loadSubscriptionFromStartup = [&app, tasks](const Json &bundle) {
      tasks->start(app.subscriptionProvider().loadFromStartup(bundle),
                   "subscription from start-up");
    };
    applyStartupData(app.authProvider().consumeStartupData(), handOff);
  };

  ui.mainScreen.loadSubscription = [&app, tasks] {
    tasks->start(app.subscriptionProvider().load(), "subscription");
  };

  ui.mainScreen.resumed = [&app, tasks] {
    const ForegroundActions actions = foregroundActions(vpnConnected(app.homeProvider()));
    if (actions.restorePrimary)
      app.services().domains.restorePrimary();
    if (actions.refreshProfile)
      tasks->start(app.authProvider().refreshProfile(), "profile");
    if (actions.loadSubscription)
      tasks->start(app.subscriptionProvider().load(), "subscription");
  };
}

} // namespace lirano
