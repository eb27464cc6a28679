#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/logging/file_log.h"
#include "core/models/vpn_key.h"
#include "core/platform/paths.h"
#include "core/util/json.h"
#include "core/util/test_probe.h"
#include "core/vpn/vpn_engine.h"
#include "core/vpn/vpn_routing_options.h"
#include "core/vpn/vpn_state.h"
#include "features/common/key_cache.h"
#include "features/common/state_notifier.h"
#include "features/home/fallback_host.h"
#include "features/home/fallback_machine.h"
#include "features/home/home_inputs.h"
#include "features/home/home_phase.h"
#include "features/home/home_state.h"
#include "features/home/key_loader.h"
#include "features/home/region_catalogue.h"

#include <QCoroTask>
#include <QPointer>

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
  std::unique_ptr<VpnEngine> engine; // the one sing-box supervisor; may be null
  TrayChannel *tray = nullptr;
  NotificationService *notifications = nullptr; // desktop notices; none in some tests
  Paths paths;                                  // the health log
  QString connectivityUrl;                      // the public "/generate_204" address
  QString primaryEndpoint;                      // "api_base_url" before any endpoint is chosen
  // Where the statistics timer reads traffic; the facade when not given.
  std::function<QCoro::Task<TrafficStats>()> trafficReader;
};

// The connection controller behind the home screen: connect and disconnect, the engine's status
// events, the statistics, the wake-up restart and the cascade connection. Its concerns with
// their own state are parts of their own, each reaching it through a small host interface: the
// region catalogue and its latency runs (RegionHost), the device's key (KeyHost), the fallback to
// a temporary server and the switch back (FallbackHost). Every operation ends in a state change;
// none throws.
//
// Its own concerns live in separate files: home_connection.cpp (connect, disconnect, toggle),
// home_key.cpp, home_regions.cpp, home_status.cpp, home_resume.cpp, home_cascade.cpp.
class HomeNotifier : public StateNotifier<HomeState>,
                     private FallbackHost,
                     private RegionHost,
                     private KeyHost {
  Q_OBJECT
public:
  // Timing of the connection flows.
  static constexpr Millis kHealthReportLimit{4000};
  static constexpr Millis kConnectPacing{700};
  static constexpr Millis kDisconnectPacing{400};
  static constexpr Millis kPingLimit = RegionCatalogue::kPingLimit;
  static constexpr Millis kStatsPeriod{1000};
  static constexpr Millis kProbeAnswerLimit{8000};
  static constexpr Millis kReconnectProbeConnectLimit =
      FallbackMachine::kReconnectProbeConnectLimit;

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
  // A toggle runs: the tray and the control channel refuse another.
  bool isToggling() const { return m_toggling; }

  // ---- the device's key (key_loader.cpp; clearing it in home_key.cpp) ----
  QCoro::Task<> loadExistingKey();
  QCoro::Task<> clearKey();

  // ---- regions (region_catalogue.cpp; the switch in home_regions.cpp) ----
  QCoro::Task<> loadRegions();
  // True when the region is (already) selected; false when refused (connected) or failed.
  QCoro::Task<bool> selectRegion(QString code);

  // ---- fallback (fallback_machine.cpp) ----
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

private:
  friend struct TestProbe<HomeNotifier>;
  // Whether connect goes on after one of its steps, or ends there (the step's own outcome, a
  // disconnect, or this controller went away).
  enum class Next { goOn, stop };

  // For the parts made in the constructor, after the key cache.
  KeyPartDeps keyPartDeps(const HomeDeps &deps);
  QCoro::Task<> _init();
  void onStatusEvent(const QString &event);
  void _checkCurrentVpnStatus();
  void _startStatsTimer();
  void _stopStatsTimer();
  QCoro::Task<> _saveConnectionBaseline();
  QCoro::Task<> _saveNativeHealthData();
  QCoro::Task<> _connectCascade(QString countryCode, std::optional<VpnRoutingOptions> options);
  void _vpnLog(const QString &message) const;

  // The steps of connect, in order.
  std::optional<QString> refusal(const HomeSession &session) const;
  QCoro::Task<Next> reconnectSavedFallback(HomeSession session,
                                           std::optional<VpnRoutingOptions> routingOptions,
                                           quint64 mark);
  QCoro::Task<Next> chooseKey(quint64 mark);
  QCoro::Task<Next> reportKeyInUse(quint64 mark);
  QCoro::Task<> startTunnel(std::optional<VpnRoutingOptions> routingOptions, quint64 mark);
  // A disconnect came after `mark`, or the key went with it: the connect is nobody's now.
  bool overtaken(quint64 mark) const { return disconnectedSince(mark) || !keyUsable(); }

  // A connect, a planned restart or an engine start is under way.
  bool isBusy() const;
  bool statsTimerActive() const;

  // ---- the hosts: the state, shared by the parts ----
  const HomeState &homeState() const override { return state(); }
  void applyChanges(HomeState::Changes changes) override { update(std::move(changes)); }
  // ---- KeyHost ----
  bool disposed() const override { return m_disposed; }
  // ---- FallbackHost ----
  bool userDisconnected() const override { return m_userDisconnected; }
  quint64 disconnectMark() const override { return m_phases.begun(HomePhase::disconnecting); }
  HomePhases::Hold enterPhase(HomePhase phase) override {
    return HomePhases::Hold(this, m_phases, phase);
  }
  // sing-box runs (a controller without an engine counts as running: nothing to disagree with).
  bool engineRuns() const override;
  QCoro::Task<> stopEngine() override;
  // Starts the facade; the text of an "error:" event sent during this start when the launch
  // failed inside the engine.
  QCoro::Task<std::optional<QString>> startEngine(QString link) override;
  // Restarts sing-box on `link` and checks the path through it (stop, `pause`, start, `settle`,
  // end-to-end probe); nothing when this controller went away meanwhile. Gives nothing as well
  // when a disconnect came after `since` (a disconnect mark); it then leaves the engine off.
  QCoro::Task<std::optional<RestartCheck>> restartAndProbe(QString link, Millis pause,
                                                           Millis settle, Millis probeConnect,
                                                           quint64 since) override;
  // Stops the engine the normal way, then shows `message` in the disconnected state.
  QCoro::Task<> stopWithVerdict(QString message) override;
  // The tunnel is dead ("health_dead", or a restart that left nothing running).
  void onTunnelDead() override;
  void startStatsTimer() override { _startStatsTimer(); }
  QCoro::Task<std::optional<VpnKey>> lookUpDeviceKey(QString deviceId,
                                                     std::optional<QString> region) override;
  void healthLog(const QString &line) const override { _vpnLog(line); }

  // A user's disconnect (also sign-out, unbinding) after `mark` was taken from disconnectMark():
  // the flow that took it ends without touching the engine again.
  bool disconnectedSince(quint64 mark) const { return disconnectMark() != mark; }
  // The tray follows the state: on exactly while connected.
  void syncTray();
  void subscribeToStatus();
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
  // The connects, disconnects and planned restarts under way; the disconnects begun so far are
  // the mark a flow compares to see one that came meanwhile.
  HomePhases m_phases;
  bool m_toggling = false;
  // The link of the last start that came up: what runs while connected, a relay's included.
  QString m_startedLink;
  bool m_trayOn = false; // what the tray was last told
  bool m_userDisconnected = false;
  bool m_detectorsPaused = false;
  bool m_disposed = false;
  std::mt19937 m_random{std::random_device{}()};
  KeyCache m_keyCache;
  // After the facade and the key cache, so they go before them: a wait of theirs that ends while
  // the controller goes finds them gone.
  std::unique_ptr<RegionCatalogue> m_regions;
  std::unique_ptr<KeyLoader> m_keys;
  std::unique_ptr<FallbackMachine> m_fallback;
  // Last: its tasks are told first that this controller goes.
  TaskScope m_tasks;
};

} // namespace lirano
