#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/logging/file_log.h"
#include "core/models/vpn_key.h"
#include "core/platform/paths.h"
#include "core/util/json.h"
#include "core/vpn/vpn_routing_options.h"
#include "core/vpn/vpn_service_windows.h"
#include "core/vpn/vpn_state.h"
#include "features/common/key_cache.h"
#include "features/common/state_notifier.h"
#include "features/home/home_inputs.h"
#include "features/home/home_state.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace lirano {

class ApiClient;
class ClockTimer;
class DeviceFingerprint;
class NotificationService;
class PreferenceStore;
class SecureStorage;
class TrayChannel;
class VpnService;
class WaitGate;

// What the registry hands the connection controller.
struct HomeDeps {
  ApiClient &api;
  Clock &clock;
  PreferenceStore &store;
  SecureStorage &secure;
  DeviceFingerprint &fingerprint;
  CascadeKeySource &cascade;
  HomeSessionReader session;
  HomeSettingsReader settings;
  std::unique_ptr<VpnServiceWindows> engine; // the one sing-box supervisor; may be null
  TrayChannel *tray = nullptr;
  NotificationService *notifications = nullptr; // desktop notices; none in some tests
  Paths paths;                                  // the health log
  QString connectivityUrl;                      // the public "/generate_204" address
  QString primaryEndpoint;                      // "api_base_url" before any endpoint is chosen
  // Where the statistics timer reads traffic; the facade when not given.
  std::function<QCoro::Task<TrafficStats>()> trafficReader;
};

// The connection controller behind the home screen: the device's key, regions and latency,
// connect and disconnect, the engine's status events, the fallback to a temporary server and
// the switch back, and the cascade connection. Owns the VPN service facade. Every operation
// ends in a state change; none throws.
//
// Its concerns live in separate files: home_connection.cpp (connect, disconnect, toggle),
// home_key.cpp, home_regions.cpp, home_fallback.cpp, home_status.cpp, home_cascade.cpp.
class HomeNotifier : public StateNotifier<HomeState> {
  Q_OBJECT
public:
  // Timing of the connection flows.
  static constexpr Millis kHealthReportLimit{4000};
  static constexpr Millis kConnectPacing{700};
  static constexpr Millis kDisconnectPacing{400};
  static constexpr Millis kKeyRetryDelay{3000};
  static constexpr Millis kPingLimit{3000};
  static constexpr Millis kStatsPeriod{1000};
  static constexpr Millis kFallbackRestartPause{5000};
  static constexpr Millis kFallbackRetryDelay{2000};
  static constexpr Millis kSwitchBackRestartPause{3000};
  static constexpr Millis kSwitchBackSettle{6000};
  static constexpr Millis kSwitchBackTcpLimit{8000};
  static constexpr Millis kProbeAnswerLimit{8000};
  static constexpr Millis kReconnectProbeConnectLimit{5000};
  static constexpr Millis kSwitchBackProbeConnectLimit{6000};

  // Creates the facade and starts `_init` without waiting for it.
  explicit HomeNotifier(HomeDeps deps, QObject *parent = nullptr);
  ~HomeNotifier() override;

  // ---- connecting (home_connection.cpp) ----
  QCoro::Task<> connect(std::optional<VpnRoutingOptions> routingOptions = std::nullopt);
  QCoro::Task<> disconnect();
  // The connect button and the tray: disconnect when connected, connect when disconnected or
  // failed, nothing while a connect or disconnect runs.
  QCoro::Task<> toggle(std::optional<VpnRoutingOptions> routingOptions = std::nullopt);
  // The same with the current settings' routing options (the tray's toggle).
  QCoro::Task<> toggleWithSettings();

  // ---- the device's key (home_key.cpp) ----
  QCoro::Task<> loadExistingKey();
  QCoro::Task<> clearKey();

  // ---- regions (home_regions.cpp) ----
  QCoro::Task<> loadRegions();
  // True when the region is (already) selected; false when refused (connected) or failed.
  QCoro::Task<bool> selectRegion(QString code);

  // ---- fallback (home_fallback.cpp) ----
  // Mirrors `isOnFallback` into secure storage; the home screen calls it when that flag changes.
  QCoro::Task<> persistFallbackState();

  // ---- after sleep or a network change (home_resume.cpp) ----
  static constexpr Millis kResumeRestartPause{1000};
  static constexpr Millis kResumeSettle{3000};
  // The user wants the tunnel up and nothing else is moving it (no toggle, no fallback).
  bool meantToBeConnected() const;
  // Restarts the engine on the current key and checks the path through it; when that fails the
  // tunnel is treated as dead (the fallback rules apply).
  QCoro::Task<> restartAfterResume();

  // ---- detectors (home_status.cpp) ----
  void pauseDetectors();
  void resumeDetectors();
  // "paused" and "hidden" pause, "resumed" resumes, anything else does nothing.
  Q_INVOKABLE void onAppLifecycle(const QString &change);
  // Stops the statistics timer and the status subscription; later status events are ignored.
  void dispose();

  // ---- intents for the screens: each starts its operation without waiting ----
  Q_INVOKABLE void toggleFromSettings(); // toggle with the current settings' routing options
  Q_INVOKABLE void requestRegion(const QString &code);
  Q_INVOKABLE void reloadKey();
  Q_INVOKABLE void reloadRegions();

  VpnService &vpn() const { return *m_vpn; }

  // Something of a tunnel exists in the engine: a start under way or a sing-box process.
  bool engineActive() const;
  // Leaving the program: takes down whatever the engine holds the normal way (interface
  // clean-up included), whatever the screen shows.
  QCoro::Task<> stopBeforeExit();

  // Completes when `_init` has finished (its region load included).
  QCoro::Task<> whenInitialized();

  // ---- inspection (diagnostics and tests) ----
  bool isToggling() const { return m_toggling; }
  // A connect, a planned restart or an engine start is under way.
  bool isBusy() const;
  bool userDisconnected() const { return m_userDisconnected; }
  int fallbackAttempts() const { return m_fallbackAttempts; }
  const QSet<qint64> &excludedServerIds() const { return m_excludedServerIds; }
  const std::optional<VpnKey> &mainKey() const { return m_mainKey; }
  const std::optional<QString> &mainRegion() const { return m_mainRegion; }
  std::optional<qint64> hostingId() const { return m_hostingId; }
  const std::optional<VpnKey> &refreshedMainKey() const { return m_refreshedMainKey; }
  int switchBackFailures() const { return m_switchBackFailures; }
  bool hasSwitchBackTimer() const { return m_switchBackTimer != nullptr; }
  bool statsTimerActive() const;
  bool detectorsPaused() const { return m_detectorsPaused; }
  bool isSubscribed() const;
  // Seeds the random choices (region auto-choice, relay order) for repeatable tests.
  void seedRandom(quint32 seed) { m_random.seed(seed); }

  // ---- steps, public for tests ----
  struct DeviceLookup {
    QString deviceType;
    QString displayName;
    VpnKey key;
  };
  struct DeviceLookupResult {
    std::optional<DeviceLookup> device;
    bool noAnswer = false; // the backend could not be reached (no connection, time-out)
  };
  QCoro::Task<DeviceLookupResult> _getExistingDeviceKey(QString deviceId,
                                                        std::optional<QString> region);
  enum class KeyFetch { found, notBound, noAnswer, failed };
  QCoro::Task<KeyFetch> _fetchKeyFromServer();
  QCoro::Task<> _measurePings(QList<RegionInfo> regions, bool autoSelect);
  QCoro::Task<> _handleWindowsFallback();
  QCoro::Task<> _trySwitchBack();
  // Restarts sing-box on `link` and checks the path through it (stop, `pause`, start, `settle`,
  // end-to-end probe); nothing when this controller went away meanwhile.
  struct RestartCheck {
    std::optional<QString> launchFailure; // sing-box did not start: there was nothing to probe
    bool carries = false;                 // the probe passed through the restarted tunnel
  };
  // Gives nothing as well when a disconnect came after `since` (a disconnect mark); it then
  // leaves the engine off.
  QCoro::Task<std::optional<RestartCheck>>
  _restartAndProbe(QString link, Millis pause, Millis settle, Millis probeConnect, quint64 since);
  QCoro::Task<> _refreshMainKeyCache();
  void _clearFallbackConnectionKey();
  void _startSwitchBackTimer();
  void _scheduleNextSwitchBackCheck();
  void _scheduleRetry();
  void _stopSwitchBackTimer();
  void _onStatusEvent(const QString &event);
  void _checkCurrentVpnStatus();
  void _startStatsTimer();
  void _stopStatsTimer();
  QCoro::Task<> _saveConnectionBaseline();
  QCoro::Task<> _saveNativeHealthData();
  QCoro::Task<> _connectCascade(QString countryCode, std::optional<VpnRoutingOptions> options);
  void _vpnLog(const QString &message) const;
  void _swLog(const QString &message) const;

private:
  // While one is alive, the engine's stops and starts belong to a restart the program planned
  // (fallback, same-server reconnect, switch-back, a connect replacing a tunnel): its "stopped"
  // is no interruption and its "started" no verdict; the flow sets the state itself.
  class PlannedRestart {
  public:
    explicit PlannedRestart(HomeNotifier *home) : m_home(home) { ++m_home->m_plannedRestarts; }
    ~PlannedRestart() {
      if (m_home)
        --m_home->m_plannedRestarts;
    }
    PlannedRestart(const PlannedRestart &) = delete;
    PlannedRestart &operator=(const PlannedRestart &) = delete;

  private:
    QPointer<HomeNotifier> m_home;
  };

  QCoro::Task<> _init();
  // A user's disconnect (also sign-out, unbinding) after `mark` was taken from m_disconnects:
  // the flow that took it ends without touching the engine again.
  bool disconnectedSince(quint64 mark) const { return m_disconnects != mark; }
  // sing-box runs (a controller without an engine counts as running: nothing to disagree with).
  bool engineRuns() const;
  // The tunnel is dead ("health_dead", or a restart that left nothing running).
  void onTunnelDead();
  // Stops the engine the normal way, then shows `message` in the disconnected state.
  QCoro::Task<> stopWithVerdict(QString message);
  // The tray follows the state: on exactly while connected.
  void syncTray();
  QCoro::Task<> _loadRegionsCachedThenFetch();
  void subscribeToStatus();
  // Starts the facade; the text of an "error:" event sent during this start when the launch
  // failed inside the engine.
  QCoro::Task<std::optional<QString>> startEngine(QString link);
  // Starts the facade and a `kConnectPacing` delay together and waits for both.
  QCoro::Task<std::optional<QString>> startPaced(QString link);
  QCoro::Task<> readStats(quint64 epoch);
  QCoro::Task<> showDisconnectedNotice();
  bool keyUsable() const;
  bool subscriptionExpired(const HomeSession &session) const;
  void update(HomeState::Changes changes) { setState(state().copyWith(std::move(changes))); }

  ApiClient &m_api;
  Clock &m_clock;
  PreferenceStore &m_store;
  SecureStorage &m_secure;
  DeviceFingerprint &m_fingerprint;
  CascadeKeySource &m_cascade;
  HomeSessionReader m_session;
  HomeSettingsReader m_settings;
  NotificationService *m_notifications;
  QString m_connectivityUrl;
  QString m_primaryEndpoint;
  std::function<QCoro::Task<TrafficStats>()> m_trafficReader;
  FileLog m_healthLog;
  std::unique_ptr<VpnService> m_vpn;
  std::unique_ptr<WaitGate> m_initialized;

  QMetaObject::Connection m_statusSubscription;
  std::unique_ptr<ClockTimer> m_statsTimer;
  quint64 m_statsEpoch = 0;       // bumped whenever the statistics timer starts or stops
  quint64 m_statsReadSerial = 0;  // order of the statistics reads
  quint64 m_statsShownSerial = 0; // the newest read whose result is in `stats`
  quint64 m_pingRun = 0;          // the newest latency measurement run
  quint64 m_regionChoices = 0;    // selectRegion() calls so far
  std::optional<VpnKey> m_refreshedMainKey;
  bool m_toggling = false;
  int m_plannedRestarts = 0;
  int m_connectsRunning = 0; // connect() calls under way (toggled or not)
  bool m_trayOn = false;     // what the tray was last told
  int m_fallbackAttempts = 0;
  bool m_userDisconnected = false;
  quint64 m_disconnects = 0; // disconnect() calls so far: a connect sees one that came meanwhile
  std::optional<QString> m_mainRegion;
  std::optional<qint64> m_hostingId;
  std::unique_ptr<ClockTimer> m_switchBackTimer;
  std::optional<VpnKey> m_mainKey;
  QSet<qint64> m_excludedServerIds;
  int m_switchBackFailures = 0;
  bool m_detectorsPaused = false;
  bool m_disposed = false;
  std::mt19937 m_random{std::random_device{}()};
  KeyCache m_keyCache;
  // Last: its tasks are told first that this controller goes.
  TaskScope m_tasks;
};

} // namespace lirano
