#pragma once

#include "core/async/clock.h"
#include "core/logging/file_log.h"

#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;

namespace lirano {

class ApiClient;
class AuthNotifier;
class BackgroundWorker;
class CascadeKeysNotifier;
class DeviceFingerprint;
class DomainManager;
class HomeNotifier;
class CascadeKeySource;
struct HomePlatform;
class NotificationService;
class NotificationsNotifier;
class PaymentCoordinator;
class PreferenceStore;
class SecureStorage;
class SettingsNotifier;
class SubscriptionNotifier;
class SubscriptionReminder;
class SupportUnreadNotifier;
struct ApiContext;

// The process-wide services, made once by the shell (or by a test) and outliving the registry.
struct AppServices {
  Clock &clock;
  PreferenceStore &store;
  SecureStorage &secure;
  DomainManager &domains;
  DeviceFingerprint &fingerprint;
  NotificationService &notices;
  FileLog debugLog;                         // vpn_debug.log
  QString uploadEndpoint;                   // the support chat's image upload service
  QNetworkAccessManager *network = nullptr; // shared by every ApiClient when given
  QString paymentBot{};                     // BuildSettings::paymentBot
  QString telegramWebHost{};                // BuildSettings::telegramWebHost
};

// The registry: creates each controller once, lazily, on first use, with the one shared
// ApiClient and the process-wide services, and hands them to QML. Controllers are destroyed
// before the shared client.
class AppContext : public QObject {
  Q_OBJECT
public:
  explicit AppContext(AppServices services, QObject *parent = nullptr);
  ~AppContext() override;

  const AppServices &services() const { return m_services; }

  // The one shared client.
  ApiClient &apiClientProvider();
  // Creating it starts the session check (not waited for).
  AuthNotifier &authProvider();
  SettingsNotifier &settingsProvider();
  CascadeKeysNotifier &cascadeKeysProvider();
  NotificationsNotifier &notificationsProvider();
  SupportUnreadNotifier &supportUnreadProvider();
  // Plans, prices, discounts and devices; reads its cache at creation.
  SubscriptionNotifier &subscriptionProvider();
  // The payment flow of the plan buttons, wired to the session, subscription and connection
  // controllers (each reached when the flow needs it).
  PaymentCoordinator &paymentProvider();
  // The twelve-hour reminder (the shell starts it) and the two outside entry points.
  SubscriptionReminder &subscriptionReminder();
  BackgroundWorker &backgroundWorker();

  // ---- connection controller ----
  // The sing-box supervisor, tray channel, folders and addresses it needs; set by the shell
  // before the first homeProvider() call (without it the controller runs without an engine).
  void setHomePlatform(HomePlatform platform);
  // Created once, with the cascade key store and readers of the session and the settings.
  HomeNotifier &homeProvider();
  // Without creating it (the program's exit stops a running tunnel first).
  HomeNotifier *existingHome() const { return m_home.get(); }

  // A fresh client with the same collaborators (short-lived: the settings list downloads).
  std::unique_ptr<ApiClient> makeApiClient();
  ApiContext apiContext() const;

private:
  AppServices m_services;
  // Declared first: destroyed last.
  std::unique_ptr<ApiClient> m_api;
  std::unique_ptr<SubscriptionReminder> m_reminder;
  std::unique_ptr<BackgroundWorker> m_backgroundWorker;
  std::unique_ptr<AuthNotifier> m_auth;
  std::unique_ptr<SettingsNotifier> m_settings;
  std::unique_ptr<CascadeKeysNotifier> m_cascadeKeys;
  std::unique_ptr<NotificationsNotifier> m_notifications;
  std::unique_ptr<SupportUnreadNotifier> m_supportUnread;
  std::unique_ptr<SubscriptionNotifier> m_subscription;
  std::unique_ptr<PaymentCoordinator> m_payment;
  // The connection controller reads the session, settings and cascade store: destroyed first.
  std::unique_ptr<HomePlatform> m_homePlatform;
  std::unique_ptr<CascadeKeySource> m_homeCascade;
  std::unique_ptr<HomeNotifier> m_home;
};

} // namespace lirano
