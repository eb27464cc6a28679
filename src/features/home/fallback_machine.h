#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/models/vpn_key.h"
#include "core/util/json.h"
#include "features/home/fallback_host.h"
#include "features/home/part_deps.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace lirano {

class ApiClient;
class DeviceFingerprint;
class KeyCache;
class PreferenceStore;
class SecureStorage;

// The fallback to a temporary server when the tunnel dies, and the switch back to the user's
// own ("main") server: the attempts of an outage, the servers that failed in it, the main key
// and region remembered for the switch back, and the switch-back timer with its back-off.
// Reaches the connection controller only through FallbackHost.
class FallbackMachine : public QObject {
  Q_OBJECT
public:
  static constexpr Millis kFallbackRestartPause{5000};
  static constexpr Millis kFallbackRetryDelay{2000};
  static constexpr Millis kReconnectProbeConnectLimit{5000};
  static constexpr Millis kSwitchBackRestartPause{3000};
  static constexpr Millis kSwitchBackSettle{6000};
  static constexpr Millis kSwitchBackTcpLimit{8000};
  static constexpr Millis kSwitchBackProbeConnectLimit{6000};

  using Deps = KeyPartDeps;
  FallbackMachine(FallbackHost &host, Deps deps, QObject *parent = nullptr);
  ~FallbackMachine() override;

  // ---- intents for the controller ----
  // Start-up: no outage yet; a main key a previous run left behind is read back.
  QCoro::Task<> restore();
  // The tunnel died: the next attempt of this outage, while attempts are left.
  bool attemptsLeft() const;
  QCoro::Task<> fallBack();
  // The outage is over without a fallback server (given up, or fallback switched off).
  void endOutage();
  // A connect starts a new count.
  void resetAttempts() { m_fallbackAttempts = 0; }
  // A disconnect forgets the servers that failed.
  void clearExcludedServers() { m_excludedServerIds.clear(); }
  // Connected on the user's own key: remembered (with its region and hosting) for a later
  // switch back. Store failures are ignored.
  QCoro::Task<> rememberMainKey(VpnKey key, std::optional<QString> region);
  // Another region was chosen: there is nothing to switch back to, now or after a restart.
  void forgetMainKey();
  void forgetRefreshedMainKey() { m_refreshedMainKey.reset(); }
  void startSwitchBackTimer();
  void stopSwitchBackTimer();
  void clearFallbackConnectionKey();
  // After a reconnect to a saved fallback key: the device's own key, kept for the native host.
  QCoro::Task<> refreshMainKeyCache();
  // Mirrors `isOnFallback` into secure storage.
  QCoro::Task<> persistFallbackState();

  // ---- inspection (diagnostics and tests) ----
  int fallbackAttempts() const { return m_fallbackAttempts; }
  const QSet<qint64> &excludedServerIds() const { return m_excludedServerIds; }
  const std::optional<VpnKey> &mainKey() const { return m_mainKey; }
  const std::optional<QString> &mainRegion() const { return m_mainRegion; }
  std::optional<qint64> hostingId() const { return m_hostingId; }
  const std::optional<VpnKey> &refreshedMainKey() const { return m_refreshedMainKey; }
  int switchBackFailures() const { return m_switchBackFailures; }
  bool hasSwitchBackTimer() const { return m_switchBackTimer != nullptr; }

private:
  // Whether a flow goes on after one of its steps, or ends there (the step's own outcome, a
  // disconnect, or this machine went away).
  enum class Next { goOn, stop };
  // The temporary key the backend gave, with its answer ("region_code", "hosting_id").
  struct TemporaryServer {
    VpnKey key;
    Json answer;
  };

  QCoro::Task<> _handleWindowsFallback();
  // Its steps, in order.
  QCoro::Task<Next> reconnectSameServer(quint64 mark);
  QCoro::Task<Next> rememberCurrentAsMain(quint64 mark);
  QCoro::Task<> findMainKey();
  QCoro::Task<bool> takeMainKeyFromCache();
  QCoro::Task<bool> restoreMainKeyFromStorage();
  QCoro::Task<Next> stopBeforeTemporaryServer(quint64 mark);
  QCoro::Task<std::optional<TemporaryServer>> requestTemporaryServer(int attempt, quint64 mark);
  QCoro::Task<> connectTemporaryServer(TemporaryServer server, quint64 mark);
  void retryAfterFailure(int attempt, const QString &error, quint64 mark);

  QCoro::Task<> _trySwitchBack();
  // Its steps.
  QCoro::Task<Next> probeMainServer(QString link, quint64 mark);
  QCoro::Task<> revertToFallbackKey(std::optional<QString> launchFailure, quint64 mark);
  QCoro::Task<> completeSwitchBack(VpnKey mainKey, std::optional<QString> mainRegion);

  // Writes the main key's link and region where a restart finds them; throws when the secure
  // store fails.
  QCoro::Task<> storeMainKey();
  QCoro::Task<> _refreshMainKeyCache();
  void _clearFallbackConnectionKey();
  void _startSwitchBackTimer();
  void _scheduleNextSwitchBackCheck();
  void _scheduleRetry();
  void _stopSwitchBackTimer();
  void _swLog(const QString &message) const;

  const HomeState &state() const { return m_host.homeState(); }
  void update(HomeState::Changes changes) { m_host.applyChanges(std::move(changes)); }
  bool disconnectedSince(quint64 mark) const { return m_host.disconnectMark() != mark; }

  FallbackHost &m_host;
  ApiClient &m_api;
  Clock &m_clock;
  PreferenceStore &m_store;
  SecureStorage &m_secure;
  DeviceFingerprint &m_fingerprint;
  KeyCache &m_keyCache;

  int m_fallbackAttempts = 0;
  QSet<qint64> m_excludedServerIds;
  std::optional<VpnKey> m_mainKey;
  std::optional<QString> m_mainRegion;
  std::optional<qint64> m_hostingId;
  std::optional<VpnKey> m_refreshedMainKey;
  std::unique_ptr<ClockTimer> m_switchBackTimer;
  int m_switchBackFailures = 0;
  // Last: its tasks are told first that this machine goes.
  TaskScope m_tasks;
};

} // namespace lirano
