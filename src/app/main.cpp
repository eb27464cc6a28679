#include "auth_session.h"
#include "frame_report.h"
#include "screen_wiring.h"
#include "stop_signals.h"
#include "tray_icon.h"
#include "tray_toggle.h"

#include "core/api/domain_manager.h"
#include "core/logging/file_log.h"
#include "core/logging/log.h"
#include "core/notifications/desktop_notifier_factory.h"
#include "core/notifications/notification_service.h"
#include "core/notifications/subscription_reminder.h"
#include "core/platform/app_identity.h"
#include "core/platform/autostart.h"
#include "core/platform/instance_channel.h"
#include "core/platform/paths.h"
#include "core/platform/power_events.h"
#include "core/platform/process_runner.h"
#include "core/platform/running_processes.h"
#include "core/platform/session_end.h"
#include "core/platform/system_commands.h"
#include "core/storage/preference_store.h"
#include "core/storage/seal_key_provider.h"
#include "core/storage/secure_storage.h"
#include "core/util/build_settings.h"
#include "core/util/device_fingerprint.h"
#include "core/vpn/tray_channel.h"
#include "core/vpn/tunnel_client.h"
#include "features/auth/auth_notifier.h"
#include "features/context/app_context.h"
#include "features/context/control_service.h"
#include "features/context/home_provider.h"
#include "features/context/startup_connect.h"
#include "features/desktop/app_prefs_notifier.h"
#include "features/desktop/desktop_rules.h"
#include "features/desktop/diagnostics_notifier.h"
#include "features/home/home_notifier.h"
#include "features/home/resume_watcher.h"
#include "ui/components/engine_setup.h"
#include "ui/qml_plugins.h"
#include "ui/session/app_ui_context.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <memory>

using namespace lirano;

namespace {

// Everything the run needs, in the order it is made (and destroyed in reverse).
struct Program {
  Paths paths = Paths::detect();
  BuildSettings settings = BuildSettings::fromEnvironment();
  Clock &clock = Clock::system();
  PreferenceStore store{paths.preferencesFile()};
  QtProcessRunner runner;
  std::unique_ptr<SystemCommands> system = SystemCommands::create(runner);
  std::unique_ptr<RunningProcessSource> runningProcesses = RunningProcessSource::create(runner);
  std::unique_ptr<SealKeyProvider> keys;
  std::unique_ptr<SecureStorage> secure;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<DeviceFingerprint> fingerprint;
  TrayIcon tray;
  // The engine's side of the tray icon (its state); the menu's toggle goes to the connection
  // controller through the program, which tells a failure from the icon.
  TrayChannel trayChannel;
  std::unique_ptr<DesktopNotifier> notifier;
  std::unique_ptr<NotificationService> notices;
  std::unique_ptr<AppContext> app;
  std::unique_ptr<AuthSession> session;
  std::unique_ptr<UiContext> uiContext;
  std::unique_ptr<QQmlApplicationEngine> engine;
  // Desktop life: the app's own choices, diagnostics, the control channel, sleep and network.
  std::unique_ptr<Autostart> autostart;
  std::unique_ptr<AppPrefsNotifier> appPrefs;
  std::unique_ptr<DiagnosticsNotifier> diagnostics;
  std::unique_ptr<ControlService> control;
  std::unique_ptr<PowerEvents> power = PowerEvents::create();
  std::unique_ptr<NetworkReachability> network = NetworkReachability::create();
  std::unique_ptr<ResumeWatcher> resume;
  bool startedAtLogin = false;

  Program() {
    const QString keyFile = paths.appDataDir + QStringLiteral("/seal.key");
    if (qEnvironmentVariableIsSet("LIRANO_DATA_DIR"))
      keys = std::make_unique<KeyFileKeyProvider>(keyFile);
    else
      keys = std::make_unique<KeychainKeyProvider>(settings.keychainService, keyFile);
    secure = std::make_unique<SecureStorage>(store, *system, *keys,
                                             ScrambleConstants{settings.scramblePrefix,
                                                               settings.scrambleSuffix,
                                                               settings.scrambleFallbackId});
    domains = std::make_unique<DomainManager>(store, clock, settings);
    fingerprint = std::make_unique<DeviceFingerprint>(*system);
    notifier = makeDesktopNotifier([this] { return tray.systemTrayIcon(); });
    notices = std::make_unique<NotificationService>(*notifier);
    autostart = Autostart::create(runner, QCoreApplication::applicationFilePath());
    appPrefs = std::make_unique<AppPrefsNotifier>(store, autostart.get());
    diagnostics = std::make_unique<DiagnosticsNotifier>(DiagnosticsDeps{
        paths, store, *secure, clock, settings.version,
        QStringLiteral("%1 (%2)").arg(QSysInfo::prettyProductName(),
                                      QSysInfo::currentCpuArchitecture()),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        [this]() -> QList<QPair<QString, QString>> {
          return {{QStringLiteral("launch_at_login"),
                   appPrefs->state().launchAtLogin ? QStringLiteral("да") : QStringLiteral("нет")}};
        }});
    control = std::make_unique<ControlService>(ControlDeps{
        [this]() -> std::optional<AuthState> {
          if (!app)
            return std::nullopt;
          return app->authProvider().state();
        },
        [this] { return app ? app->existingHome() : nullptr; },
        [this] { return app ? &app->homeProvider() : nullptr; }, [this] { tray.showWindow(); }});
    resume = std::make_unique<ResumeWatcher>(
        clock,
        [this] {
          HomeNotifier *home = app ? app->existingHome() : nullptr;
          return home && home->meantToBeConnected();
        },
        [this] {
          if (HomeNotifier *home = app ? app->existingHome() : nullptr)
            restartAfterResume(home);
        });
    resume->watch(power.get(), network.get());
    QObject::connect(&trayChannel, &TrayChannel::updateTrayIcon, &tray, &TrayIcon::updateTrayIcon);
    // The network is followed from the first connection on: before it no loss calls for a restart.
    QObject::connect(&trayChannel, &TrayChannel::updateTrayIcon, network.get(),
                     [this](bool connected) {
                       if (connected)
                         network->start();
                     });
    // Without a signed-in account there is nothing to connect: the window is where to go.
    QObject::connect(&tray, &TrayIcon::toggleVpn, &tray, [this] {
      if (app && app->existingHome() &&
          app->authProvider().state().status == AuthStatus::authenticated)
        toggleFromTrayMenu();
      else
        tray.showWindow();
    });
  }

  // The start-up order: endpoint choice (timed), notices, the reminder, then the window.
  QCoro::Task<bool> start() {
    QElapsedTimer stopwatch;
    stopwatch.start();
    co_await domains->init();
    qCInfo(lcStartup).noquote()
        << QStringLiteral("STARTUP: DomainManager.init() took %1ms").arg(stopwatch.elapsed());
    try {
      co_await notices->init();
    } catch (const std::exception &e) {
      qCWarning(lcStartup).noquote() << "STARTUP: notifications unavailable:" << e.what();
    }

    AppServices services{clock,
                         store,
                         *secure,
                         *domains,
                         *fingerprint,
                         *notices,
                         FileLog(paths.debugLogFile(), FileLog::Stamp::Micro),
                         settings.uploadEndpoint,
                         nullptr,
                         settings.paymentBot,
                         settings.telegramWebHost};
    app = std::make_unique<AppContext>(std::move(services));
    app->subscriptionReminder().start();
    // The connection controller itself is made when the main screen first needs it.
    app->setHomePlatform(HomePlatform{
        // sing-box runs in the tunnel service, with the rights this window does not have.
        [this] { return std::make_unique<TunnelClient>(clock, store, paths); }, &trayChannel, paths,
        settings.connectivityUrl, settings.apiPrimary});
    const bool shown = showWindow();
    if (shown)
      connectOnStart();
    co_return shown;
  }

  QCoro::Task<> connectOnStart() {
    try {
      co_await connectOnStartAfterSessionCheck(*app);
    } catch (const std::exception &e) {
      qCWarning(lcStartup).noquote() << "STARTUP: connect on start failed:" << e.what();
    }
  }

  static QCoro::Task<> restartAfterResume(HomeNotifier *home) {
    try {
      co_await home->restartAfterResume();
    } catch (const std::exception &e) {
      qCWarning(lcStartup).noquote() << "VPN: restart after resume failed:" << e.what();
    }
  }

  // The menu's connect/disconnect; a failure is told from the icon, as the window may be hidden.
  QCoro::Task<> toggleFromTrayMenu() {
    const std::optional<QString> failure = co_await toggleFromTray(*app->existingHome());
    if (failure)
      tray.showMessage(*failure);
  }

  // Leaving the program takes a running tunnel down the normal way first (the engine's own
  // grace period, then a forced stop), so the interface and routes are cleaned up.
  QCoro::Task<> shutDown() {
    if (m_shuttingDown)
      co_return;
    m_shuttingDown = true;
    // Decided by what the engine holds, not by what the screen shows.
    if (HomeNotifier *home = app ? app->existingHome() : nullptr;
        home && (home->engineActive() || home->state().vpnStatus != VpnStatus::disconnected)) {
      qCInfo(lcStartup).noquote() << "EXIT: stopping the tunnel before leaving";
      // A stop that does not end never keeps the program open: the child is killed at exit.
      QTimer::singleShot(kExitLimitMs, qApp, [] { QApplication::quit(); });
      co_await home->stopBeforeExit();
    }
    QApplication::quit();
  }

  bool showWindow() {
    engine = std::make_unique<QQmlApplicationEngine>();
    ui::prepareEngine(*engine);
    // Creating the session controller starts the session check; the router follows it.
    session = std::make_unique<AuthSession>(app->authProvider());
    uiContext = std::make_unique<UiContext>(*session, clock);
    uiContext->attach(*engine);
    wireUi(*uiContext, *app,
           DesktopParts{runningProcesses.get(), appPrefs.get(), diagnostics.get(),
                        [](const QString &folder) {
                          QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
                        }});

    // Started at login with "start in the tray": only the tray icon shows.
    const bool hidden = desktop::shouldStartHidden(startedAtLogin, appPrefs->state().startMinimized,
                                                   tray.isAvailable());
    if (hidden)
      engine->setInitialProperties({{QStringLiteral("visible"), false}});

    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Lirano/Shell/LiranoVpnApp.qml")));
    if (engine->rootObjects().isEmpty())
      return false;
    auto *window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    if (window) {
      tray.setWindow(window);
      window->setProperty("hideOnClose", tray.isAvailable());
      reportFrames(window);
    }
    return true;
  }

private:
  static constexpr int kExitLimitMs = 8000; // the engine's grace period and a forced stop fit
  bool m_shuttingDown = false;
};

} // namespace

int main(int argc, char **argv) {
  // Before any window, the tray's hidden one included.
  adoptAppUserModelId(NotificationService::identity().appUserModelId);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("LiranoVPN"));
  QApplication::setOrganizationName(QStringLiteral("Lirano"));
  QApplication::setApplicationDisplayName(QStringLiteral("ЛираноVPN"));
  // The title bar and the task bar draw it at 64 pixels at the most.
  QApplication::setWindowIcon(pngIcon(QStringLiteral(":/assets/Lirano_icon.png"), 64));
  // The tray keeps the program alive while the window is hidden; without a tray, closing the
  // window leaves through the same path as the tray's "Выйти".
  QApplication::setQuitOnLastWindowClosed(false);
  const Paths paths = Paths::detect();
  paths.ensureFolders();

  // One program per user: a second start shows the running one's window and leaves.
  InstanceChannel channel(instanceChannelName(paths), instanceLockFile(paths));
  switch (channel.claim(Json{{"command", "activate"}})) {
  case InstanceChannel::Claim::primary:
    break;
  case InstanceChannel::Claim::handedOff:
    qCInfo(lcStartup).noquote() << "STARTUP: ЛираноVPN already runs; its window was shown";
    return 0;
  case InstanceChannel::Claim::unreachable:
    qCWarning(lcStartup).noquote()
        << "STARTUP: another ЛираноVPN holds the lock but does not answer; leaving";
    return 1;
  }
  ui::installTypeface(); // the default face stays when Manrope cannot be loaded

  Program program;
  program.startedAtLogin = application.arguments().contains(QLatin1String(kAutostartArgument));
  channel.setHandler(
      [&program](Json request) { return program.control->handle(std::move(request)); });
  QObject::connect(&program.tray, &TrayIcon::quitRequested, &application,
                   [&program] { program.shutDown(); });
  if (!program.tray.isAvailable())
    QObject::connect(&application, &QGuiApplication::lastWindowClosed, &application,
                     [&program] { program.shutDown(); });
  StopSignals stopSignals;
  QObject::connect(&stopSignals, &StopSignals::stopRequested, &application,
                   [&program] { program.shutDown(); });
  // Windows: logging off, shutting down and an installer's Restart Manager.
  const auto sessionEnd = SessionEnd::create();
  QObject::connect(sessionEnd.get(), &SessionEnd::endRequested, &application,
                   [&program] { program.shutDown(); });

  bool started = false;
  bool failed = false;
  auto startup = [&]() -> QCoro::Task<> {
    started = co_await program.start();
    if (!started) {
      failed = true;
      QApplication::exit(1);
    }
  };
  auto task = startup();
  const int code = application.exec();
  return failed ? 1 : code;
}
