#pragma once

#include "core/async/clock.h"
#include "core/logging/file_log.h"
#include "core/platform/paths.h"
#include "core/platform/process_runner.h"
#include "core/platform/system_commands.h"
#include "core/util/build_settings.h"
#include "core/util/json.h"
#include "core/vpn/singbox_config.h"
#include "core/vpn/vpn_engine.h"
#include "core/vpn/vpn_routing_options.h"
#include "core/vpn/vpn_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace lirano {

class PreferenceStore;

// Owns the one sing-box process: finds the executable, writes the configuration, starts it on a
// fresh TUN interface, confirms the start, watches it (exit watcher and health monitor), stops
// it and disables old interfaces. Reports only through statusEvent(); never throws.
//
// Status events: "starting", "started", "error:Failed to parse VLESS URI",
// "error:sing-box.exe not found", "error:{reason}", "stopping", "stopped", "health_dead".
// Health log lines go out as healthLine(), and into the health log file when the paths name a
// log folder (the tunnel service names none: the window writes them with its user's rights).
//
// The system commands (taskkill/netsh/where or their POSIX forms) and the child process go
// through the platform seam; every wait and delay through the Clock.
class VpnServiceWindows : public VpnEngine {
  Q_OBJECT
public:
  static constexpr Millis kStartConfirmLimit{10000};
  static constexpr Millis kStopGrace{3000};
  static constexpr Millis kOldTunCleanupDelay{10000};
  static constexpr Millis kHealthStartDelay{30000};
  static constexpr Millis kHealthPeriod{30000};
  static constexpr int kHealthMaxFailures = 3;
  // Connectivity probe: connection, then answer.
  static constexpr Millis kProbeConnectLimit{8000};
  static constexpr Millis kProbeAnswerLimit{10000};
  // Control interface: connection, then answer.
  static constexpr Millis kStatsConnectLimit{1000};
  static constexpr Millis kStatsAnswerLimit{2000};

  // `system` also spawns sing-box through its runner. `settings` gives the DNS resolver, the
  // control address, the connectivity-check URL and the backend hosts.
  // The two cached domain lists are read from `store` before each start.
  VpnServiceWindows(Clock &clock, SystemCommands &system, PreferenceStore &store, Paths paths,
                    BuildSettings settings, QObject *parent = nullptr);
  // Without a preference store: the lists come with setDomainLists() (the tunnel service).
  VpnServiceWindows(Clock &clock, SystemCommands &system, Paths paths, BuildSettings settings,
                    QObject *parent = nullptr);
  ~VpnServiceWindows() override;

  bool isRunning() const override { return m_isRunning; }
  const VpnRoutingOptions &routingOptions() const { return m_routingOptions; }
  void setRoutingOptions(VpnRoutingOptions options) override {
    m_routingOptions = std::move(options);
  }
  // The cached server lists for the next start, in place of the preference store's.
  void setDomainLists(std::optional<CachedDomainList> bypassRu,
                      std::optional<CachedDomainList> adblock) {
    m_lists = Lists{std::move(bypassRu), std::move(adblock)};
  }

  QCoro::Task<> start(QString link) override;
  QCoro::Task<> stop() override;
  QCoro::Task<TrafficStats> getTrafficStats() override;

  // ---- inspection (diagnostics and tests) ----
  int interfaceCounter() const { return m_counter; }
  QString currentInterfaceName() const { return interfaceName(m_counter); }
  static QString interfaceName(int counter) { return QStringLiteral("lvpn%1").arg(counter); }
  QString configFilePath() const;
  std::optional<qint64> pid() const;
  // The link of the sing-box that runs now (in memory only, for checks; never logged).
  std::optional<QString> runningLink() const;
  bool hasProcess() const { return m_process != nullptr; }
  // A start is under way that has not launched sing-box yet.
  bool isStarting() const override { return m_pendingStarts > 0; }
  // Something of a tunnel exists: a start under way, a running or an ended-but-held process.
  bool isActive() const override { return m_isRunning || m_process || m_pendingStarts > 0; }
  int healthFailures() const { return m_healthFailures; }
  bool healthMonitorActive() const;
  std::optional<QString> targetAddress() const { return m_targetAddress; }
  int targetPort() const { return m_targetPort; }

private:
  struct Launch;
  // Which start this is: a stop or a newer start since it began overtakes it.
  struct StartTicket {
    quint64 stopsBefore = 0;
    quint64 serial = 0;
  };

  // ---- steps ----
  // The configuration for `link` on `interfaceName`, from the routing options held now and the
  // two cached lists; nullopt when the link cannot be parsed.
  std::optional<Json> _generateConfig(const QString &link, const QString &interfaceName) const;
  std::optional<CachedDomainList> _getCachedDomainList(const QString &key) const;
  QCoro::Task<std::optional<QString>> _findSingBoxPath();
  void _cleanupOldTun(const QString &name);
  QCoro::Task<> _cleanupTunImmediately(QString name);
  void _hlog(const QString &message) const;
  void _startHealthChecker();
  void _stopHealthChecker();
  QCoro::Task<> _healthCheck();

  // The start's steps: everything before sing-box runs (nothing when the start ended there, its
  // event sent, or was overtaken), the launch itself, and waiting for its confirmation.
  bool overtaken(const StartTicket &ticket);
  QCoro::Task<std::optional<QString>> prepareLaunch(QString link, QString oldName, QString newName,
                                                    StartTicket ticket);
  std::shared_ptr<Launch> launchEngine(const QString &path, const QString &newName,
                                       const QString &link);
  void watchOutput(const std::shared_ptr<Launch> &launch);
  QCoro::Task<> confirmLaunch(std::shared_ptr<Launch> launch);

  QCoro::Task<> resolveTarget(QString link);
  QCoro::Task<> disableOldTun(QString name);
  // The configuration for `link` on `interfaceName`, written to configFilePath().
  SingBoxConfigBuilder::FileResult writeConfig(const QString &link,
                                               const QString &interfaceName) const;
  void onProcessExit(std::shared_ptr<Launch> launch);
  QCoro::Task<> exitWatcher(int exitCode, quint64 launchId, QString interfaceName);
  QCoro::Task<bool> probeConnectivity();
  void forgetProcess();

  Clock &m_clock;
  SystemCommands &m_system;
  PreferenceStore *m_store = nullptr;
  struct Lists {
    std::optional<CachedDomainList> bypassRu;
    std::optional<CachedDomainList> adblock;
  };
  std::optional<Lists> m_lists;
  Paths m_paths;
  BuildSettings m_settings;
  FileLog m_healthLog;

  std::unique_ptr<ChildProcess> m_process;
  std::shared_ptr<Launch> m_launch; // the process's launch record, while there is a process
  bool m_isRunning = false;
  VpnRoutingOptions m_routingOptions;
  std::optional<qint64> m_startMonoMs; // the launch moment on the monotonic clock
  std::unique_ptr<ClockTimer> m_healthTimer;
  int m_healthFailures = 0;
  quint64 m_healthGeneration = 0; // bumped by every monitor start and stop
  std::optional<QString> m_targetAddress;
  int m_targetPort = -1;
  int m_counter = 0;
  quint64 m_launchSerial = 0;
  quint64 m_stopSerial = 0;  // stop() calls so far
  quint64 m_startSerial = 0; // start() calls that were not refused
  int m_pendingStarts = 0;   // starts between "starting" and their launch or end
};

} // namespace lirano
