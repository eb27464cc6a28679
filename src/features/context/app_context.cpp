#include "features/context/app_context.h"

#include "core/api/api_client.h"
#include "core/notifications/background_worker.h"
#include "core/notifications/notification_service.h"
#include "core/notifications/subscription_reminder.h"
#include "features/auth/auth_notifier.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/home_provider.h"
#include "features/home/home_notifier.h"
#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/settings/settings_notifier.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/subscription_notifier.h"

namespace lirano {

AppContext::AppContext(AppServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services)) {}

AppContext::~AppContext() {
  // Controllers first: their work in flight still holds the shared client.
  m_payment.reset();
  m_home.reset();
  m_homeCascade.reset();
  m_subscription.reset();
  m_supportUnread.reset();
  m_notifications.reset();
  m_cascadeKeys.reset();
  m_settings.reset();
  m_auth.reset();
  m_backgroundWorker.reset();
  m_reminder.reset();
  m_api.reset();
}

ApiContext AppContext::apiContext() const {
  return ApiContext{m_services.domains,  m_services.secure,         m_services.clock,
                    m_services.debugLog, m_services.uploadEndpoint, m_services.network};
}

std::unique_ptr<ApiClient> AppContext::makeApiClient() {
  return std::make_unique<ApiClient>(apiContext());
}

ApiClient &AppContext::apiClientProvider() {
  if (!m_api)
    m_api = makeApiClient();
  return *m_api;
}

AuthNotifier &AppContext::authProvider() {
  if (!m_auth) {
    m_auth = std::make_unique<AuthNotifier>(AuthDeps{apiClientProvider(), m_services.secure,
                                                     m_services.store, m_services.fingerprint,
                                                     m_services.clock, m_services.debugLog});
    m_auth->checkAuth(); // runs on; the router follows the state
  }
  return *m_auth;
}

SettingsNotifier &AppContext::settingsProvider() {
  if (!m_settings)
    m_settings = std::make_unique<SettingsNotifier>(
        SettingsDeps{m_services.store, [this] { return makeApiClient(); }});
  return *m_settings;
}

CascadeKeysNotifier &AppContext::cascadeKeysProvider() {
  if (!m_cascadeKeys)
    m_cascadeKeys = std::make_unique<CascadeKeysNotifier>(CascadeDeps{
        apiClientProvider(), m_services.secure, m_services.fingerprint, m_services.clock});
  return *m_cascadeKeys;
}

NotificationsNotifier &AppContext::notificationsProvider() {
  if (!m_notifications)
    m_notifications =
        std::make_unique<NotificationsNotifier>(apiClientProvider(), m_services.clock);
  return *m_notifications;
}

SupportUnreadNotifier &AppContext::supportUnreadProvider() {
  if (!m_supportUnread)
    m_supportUnread =
        std::make_unique<SupportUnreadNotifier>(apiClientProvider(), m_services.clock);
  return *m_supportUnread;
}

SubscriptionNotifier &AppContext::subscriptionProvider() {
  if (!m_subscription)
    m_subscription = std::make_unique<SubscriptionNotifier>(
        SubscriptionDeps{apiClientProvider(), m_services.store, m_services.secure,
                         m_services.fingerprint, m_services.notices});
  return *m_subscription;
}

PaymentCoordinator &AppContext::paymentProvider() {
  if (!m_payment) {
    PaymentHooks hooks;
    hooks.currentUser = [this] { return authProvider().state().user; };
    hooks.refreshProfile = [this] { return authProvider().refreshProfile(); };
    hooks.reloadSubscription = [this] { return subscriptionProvider().load(); };
    hooks.loadExistingKey = [this] { return homeProvider().loadExistingKey(); };
    hooks.connectVpn = [this] { return homeProvider().connect(); };
    hooks.vpnConnected = [this] {
      return homeProvider().state().vpnStatus == VpnStatus::connected;
    };
    hooks.hasCurrentKey = [this] { return homeProvider().state().currentKey.has_value(); };
    m_payment = std::make_unique<PaymentCoordinator>(PaymentDeps{
        apiClientProvider(), m_services.fingerprint, m_services.secure, m_services.clock,
        m_services.paymentBot, m_services.telegramWebHost, std::move(hooks)});
  }
  return *m_payment;
}

SubscriptionReminder &AppContext::subscriptionReminder() {
  if (!m_reminder)
    m_reminder = std::make_unique<SubscriptionReminder>(m_services.store, m_services.notices,
                                                        m_services.clock);
  return *m_reminder;
}

BackgroundWorker &AppContext::backgroundWorker() {
  if (!m_backgroundWorker)
    m_backgroundWorker = std::make_unique<BackgroundWorker>(m_services.store, m_services.secure,
                                                            m_services.notices, m_services.clock);
  return *m_backgroundWorker;
}

void AppContext::setHomePlatform(HomePlatform platform) {
  m_homePlatform = std::make_unique<HomePlatform>(std::move(platform));
}

HomeNotifier &AppContext::homeProvider() {
  if (!m_home) {
    const HomePlatform platform = m_homePlatform ? *m_homePlatform : HomePlatform{};
    m_homeCascade = cascadeKeySourceOf(cascadeKeysProvider());
    HomeDeps deps{apiClientProvider(),
                  m_services.clock,
                  m_services.store,
                  m_services.secure,
                  m_services.fingerprint,
                  *m_homeCascade,
                  [this] { return homeSessionOf(authProvider().state()); },
                  [this] { return homeSettingsOf(settingsProvider().state()); },
                  platform.makeEngine ? platform.makeEngine() : nullptr,
                  platform.tray,
                  &m_services.notices,
                  platform.paths,
                  platform.connectivityUrl,
                  platform.primaryEndpoint,
                  {}};
    m_home = std::make_unique<HomeNotifier>(std::move(deps));
  }
  return *m_home;
}

} // namespace lirano
