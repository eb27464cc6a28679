// Fallback to a temporary server when the tunnel dies, and the switch back to the main server.
#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "core/vpn/vless_parser.h"
#include "core/vpn/vpn_http.h"
#include "core/vpn/vpn_service.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"
#include "features/home/home_rules.h"
#include "features/home/tcp_probe.h"

#include <stdexcept>

namespace lirano {

using namespace home;

namespace {

// Used for log lines only: an absent value prints as the word null, so a log reader can tell it
// from an empty string.
QString orNull(const std::optional<QString> &v) {
  return v ? *v : QStringLiteral("null");
}
QString orNull(const std::optional<qint64> &v) {
  return v ? QString::number(*v) : QStringLiteral("null");
}
QString boolText(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}
// Both conditions must hold: a response with an error text fails whatever its status, and a status
// such as 302 or 500 fails even without one.
bool probeOk(const HttpOutcome &o) {
  return o.error.isEmpty() && (o.status == 204 || o.status == 200);
}

} // namespace

// Works as a bounded retry loop made of separate runs. Attempt 1 restarts the current key; if that
// does not heal the tunnel, the same run goes on to request a temporary key from the API and start
// it. A failure there throws, and the catch block schedules the next run, which skips the
// same-server step because the attempt number has grown. A disconnect or the controller's
// destruction ends the chain quietly after whichever wait it happened in.
QCoro::Task<> HomeNotifier::_handleWindowsFallback() {
  // The controller may be destroyed while the coroutine is suspended, so self is tested after a
  // co_await before any member is touched. Keep that order in the combined checks too:
  // disconnectedSince reads a member.
  QPointer<HomeNotifier> self(this);
  // The user's disconnect wins over every step below: after it nothing starts sing-box again.
  if (m_userDisconnected)
    co_return;
  // Taken before the first wait, so that a disconnect during any step is measured against the
  // start of this run.
  const quint64 mark = m_disconnects;
  // Lives as long as the coroutine, so the stops and starts below fall within one planned restart,
  // and each co_return ends it.
  PlannedRestart planned(this);
  // Tested before the increment: with the limit of 8 that the log text names, runs 1 to 8 go ahead
  // and the ninth entry finds 8 and gives up. Resetting to 0 lets a later tunnel death begin again
  // with the same-server restart.
  if (m_fallbackAttempts >= kMaxFallbackAttempts) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: Windows fallback exhausted (8 attempts)");
    m_fallbackAttempts = 0;
    co_await stopWithVerdict(text::tryLater);
    co_return;
  }
  const int attempt = ++m_fallbackAttempts;
  _vpnLog(QStringLiteral("FALLBACK_HANDLER: attempt %1/8").arg(attempt));
  // A dead relay is left for the device's own key or a temporary one: the relay is no longer
  // what runs.
  if (state().cascadeRelayId)
    update({.vpnStatus = state().vpnStatus, .clearCascadeRelayId = true});

  // First the same server again: most deaths are a stuck process, not a dead server.
  if (attempt == 1 && state().currentKey) {
    update({.vpnStatus = VpnStatus::connecting, .fallbackMessage = text::reconnecting});
    bool healed = false;
    // An exception in the restart counts as not healed and leads on to the temporary server. The
    // checks stand after the block so that they run in both cases.
    try {
      const QString link = state().currentKey->connectionKey;
      const auto check = co_await _restartAndProbe(
          link, kFallbackRestartPause, kFallbackRestartPause, kReconnectProbeConnectLimit, mark);
      healed = check && check->carries;
    } catch (...) {
    }
    if (!self || disconnectedSince(mark))
      co_return;
    // A probe passes without a tunnel too: only a running sing-box makes it a reconnect.
    if (healed && engineRuns()) {
      // Clearing the count matters here: the next death is attempt 1 again and gets the quick
      // restart before any server change.
      update({.vpnStatus = VpnStatus::connected});
      m_fallbackAttempts = 0;
      _startStatsTimer();
      qCInfo(lcVpn).noquote() << QStringLiteral("VPN: reconnect successful, no fallback needed");
      co_return;
    }
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: reconnect failed, proceeding with fallback");
  }

  // The user's own key, remembered for the switch back.
  if (!m_mainKey && state().currentKey && !state().isOnFallback) {
    m_mainKey = state().currentKey;
    m_mainRegion = state().selectedRegionCode;
    // A failed write is tolerated because m_mainKey already holds the key in memory, which is what
    // _trySwitchBack uses; the stored copy serves a later run that starts without it.
    try {
      co_await m_secure.writeEntry(keys::windowsMainConnectionKey, m_mainKey->connectionKey);
      if (!self)
        co_return;
      if (m_mainRegion)
        m_store.setString(keys::windowsMainRegion, *m_mainRegion);
    } catch (...) {
    }
    if (!self || disconnectedSince(mark))
      co_return;
    _swLog(QStringLiteral("saved main key from current: server=%1, region=%2")
               .arg(orNull(m_mainKey ? m_mainKey->serverId : std::nullopt), orNull(m_mainRegion)));
  }

  // The flag is raised before a temporary key exists. If this attempt fails, the next one
  // therefore still knows that currentKey must not be saved as the main key.
  update({.vpnStatus = VpnStatus::connecting,
          .isOnFallback = true,
          .fallbackMessage = text::switchingToFallback});

  try {
    // With no main key in memory, two sources are tried in order: the key cache, then the link in
    // secure storage. An exception from the first is swallowed so the second still gets its turn.
    // Finding neither is no error: the fallback goes on, but _trySwitchBack returns early without
    // a main key.
    if (!m_mainKey) {
      bool found = false;
      try {
        const CachedKey cache = co_await m_keyCache.read(m_clock.now());
        if (!self)
          co_return;
        if (cache.key) {
          const VpnKey key = *cache.key;
          m_mainKey = key;
          const QString cachedRegion = cache.regionCode;
          // A region already in memory wins over the cached one, and an empty cached region means
          // that none was known when the key was saved.
          if (!m_mainRegion && !cachedRegion.isEmpty())
            m_mainRegion = cachedRegion;
          co_await m_secure.writeEntry(keys::windowsMainConnectionKey, key.connectionKey);
          if (!self)
            co_return;
          if (m_mainRegion)
            m_store.setString(keys::windowsMainRegion, *m_mainRegion);
          _swLog(QStringLiteral("saved main key from cache: server=%1, region=%2")
                     .arg(orNull(key.serverId), orNull(m_mainRegion)));
          // Set last, so a write that throws above also leads to the secure storage lookup.
          found = true;
        }
      } catch (...) {
      }
      if (!self)
        co_return;
      if (!found) {
        const auto saved = co_await m_secure.readEntry(keys::windowsMainConnectionKey);
        if (!self)
          co_return;
        if (saved && !saved->isEmpty()) {
          // Secure storage holds only the link, so the rest of the record is filled in: id 0,
          // active, created now. With no server id set here, later log lines print null for this
          // key's server.
          VpnKey key;
          key.id = 0;
          key.connectionKey = *saved;
          key.isActive = true;
          key.createdAt = m_clock.now();
          m_mainKey = key;
          if (!m_mainRegion)
            m_mainRegion = m_store.getString(keys::windowsMainRegion);
          _swLog(
              QStringLiteral("restored main key from prefs, region=%1").arg(orNull(m_mainRegion)));
          found = true;
        }
      }
      if (!found)
        _swLog(QStringLiteral("WARNING: no main key available for switchBack"));
    }

    // The server just left is excluded, so the request below can ask for a different one. Ids
    // gather over successive attempts until a switch back clears them.
    if (state().currentKey && state().currentKey->serverId)
      m_excludedServerIds.insert(*state().currentKey->serverId);

    if (disconnectedSince(mark))
      co_return;
    co_await m_vpn->stop();
    if (!self || disconnectedSince(mark))
      co_return;
    co_await m_clock.sleep(kFallbackRestartPause);
    if (!self || disconnectedSince(mark))
      co_return;

    // The main region goes first because selectedRegionCode is overwritten with the temporary
    // server's region after a successful fallback; using it first would make later requests drift
    // away from the user's choice.
    const std::optional<QString> region = m_mainRegion ? m_mainRegion : state().selectedRegionCode;
    const TemporaryKeyRequest request =
        fallbackRequest(attempt, region, m_hostingId, m_excludedServerIds);
    _vpnLog(QStringLiteral("FALLBACK: attempt %1 — region=%2, excludeRegion=%3, hosting=%4, "
                           "excludeHosting=null, excludeServers=%5")
                .arg(attempt)
                .arg(orNull(request.region), orNull(request.excludeRegion),
                     orNull(request.hostingId), idListText(m_excludedServerIds)));

    const Json answer = co_await m_api.activateTemporaryKey(request);
    if (!self || disconnectedSince(mark))
      co_return;
    const VpnKey key = VpnKey::fromJson(answer, m_clock.now());
    // An empty key is treated as a final answer, not a failed attempt: co_return bypasses the
    // catch block, so no retry is scheduled.
    if (key.connectionKey.isEmpty()) {
      qCInfo(lcVpn).noquote() << QStringLiteral("VPN: fallback got empty key");
      co_await stopWithVerdict(text::noServers);
      co_return;
    }

    // Started before the engine, so the main server gets checked even if this temporary key fails
    // to launch. On later attempts the call leaves an existing timer alone.
    _startSwitchBackTimer();
    _swLog(QStringLiteral("switchBack timer started, mainKey=%1")
               .arg(orNull(m_mainKey ? m_mainKey->serverId : std::nullopt)));

    const auto regionCode = wire::optString(answer, "region_code");
    // Any JSON number is accepted and cut to an integer, so 12 and 12.0 both give 12. A missing,
    // null or text value leaves this empty, and m_hostingId then keeps its earlier value.
    std::optional<qint64> hosting;
    if (const auto it = answer.find("hosting_id"); it != answer.end() && it->is_number())
      hosting = qint64(it->get<double>());

    const std::optional<QString> failure = co_await startEngine(key.connectionKey);
    if (!self || disconnectedSince(mark))
      co_return; // the disconnect's stop has ended this start
    if (failure) // an attempt like any other that failed: logged and repeated
      throw std::runtime_error(failure->toStdString());
    if (!engineRuns()) // it died at once; its "health_dead" fell into this restart
      throw std::runtime_error("sing-box ended right after its start");

    // Only now does currentKey become the temporary key; until the engine has been seen running,
    // the state still holds the previous one.
    update({.vpnStatus = VpnStatus::connected,
            .currentKey = key,
            .selectedRegionCode = regionCode,
            .isOnFallback = true,
            .fallbackMessage = text::fallbackServer});
    _startStatsTimer();
    // The server now in use must not stay on the excluded list. If its tunnel dies later, the step
    // before the next request adds it again.
    if (key.serverId)
      m_excludedServerIds.remove(*key.serverId);
    if (hosting)
      m_hostingId = hosting;
    qCInfo(lcVpn).noquote()
        << QStringLiteral("VPN: Windows fallback connected to server %1").arg(orNull(key.serverId));
  } catch (const std::exception &e) {
    if (!self)
      co_return;
    const QString error = QString::fromUtf8(e.what());
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: Windows fallback error: %1").arg(error);
    _vpnLog(QStringLiteral("FALLBACK_ERROR: attempt %1: %2").arg(attempt).arg(error));
    // The error is logged first, even if a disconnect caused it; the check then only prevents the
    // retry.
    if (disconnectedSince(mark))
      co_return;
    // The lambda carries this run's mark, so a disconnect during the delay cancels the retry. The
    // attempt count is left as it is, which is what finally brings the chain to its limit.
    m_clock.singleShot(kFallbackRetryDelay, this, [this, mark] {
      if (!disconnectedSince(mark))
        m_tasks.start(_handleWindowsFallback());
    });
  }
}

// A timer already held, waiting or fired, makes this a no-op, so repeated fallback attempts
// neither reset the failure count nor push the planned check further away.
void HomeNotifier::_startSwitchBackTimer() {
  if (m_switchBackTimer)
    return;
  m_switchBackFailures = 0;
  _scheduleNextSwitchBackCheck();
}

namespace {
// Stops and lets go of a timer; deleted from the event loop, since this may run inside the
// timer's own signal.
void dropTimer(std::unique_ptr<ClockTimer> &timer) {
  if (!timer)
    return;
  // Stopping first keeps a pending timeout from firing before the deferred deletion. Releasing
  // empties the pointer at once, so the caller can store a new timer straight away.
  timer->stop();
  timer.release()->deleteLater();
}
} // namespace

// Replaces the timer instead of restarting it, with a delay chosen from the failure count. The log
// shows whole minutes, cut off rather than rounded: 90 seconds prints as 1.
void HomeNotifier::_scheduleNextSwitchBackCheck() {
  dropTimer(m_switchBackTimer);
  const Millis delay = switchBackDelay(m_switchBackFailures);
  _swLog(QStringLiteral("next check in %1 min (failures=%2)")
             .arg(std::chrono::duration_cast<std::chrono::minutes>(delay).count())
             .arg(m_switchBackFailures));
  m_switchBackTimer = m_clock.createTimer();
  // Single shot, so a slow check cannot be overtaken by another from the same timer; the next one
  // is planned only when a check ends in _scheduleRetry.
  m_switchBackTimer->setSingleShot(true);
  QObject::connect(m_switchBackTimer.get(), &ClockTimer::timeout, this,
                   [this] { m_tasks.start(_trySwitchBack()); });
  m_switchBackTimer->start(delay);
}

// The count goes up before the delay is computed, so the first failed check already waits for
// switchBackDelay(1), not switchBackDelay(0).
void HomeNotifier::_scheduleRetry() {
  ++m_switchBackFailures;
  _scheduleNextSwitchBackCheck();
}

void HomeNotifier::_stopSwitchBackTimer() {
  dropTimer(m_switchBackTimer);
  m_switchBackFailures = 0;
}

// Moves from cheap tests to costly ones. Parsing, resolving and the TCP probe leave the fallback
// tunnel running; only when they pass is it stopped and the main key tried end to end. If that
// fails, the temporary key is started again and a later check is planned.
QCoro::Task<> HomeNotifier::_trySwitchBack() {
  QPointer<HomeNotifier> self(this);
  _swLog(QStringLiteral("checking... isOnFallback=%1, mainKey=%2")
             .arg(boolText(state().isOnFallback), boolText(m_mainKey.has_value())));
  if (!state().isOnFallback || !m_mainKey)
    co_return;
  // After the user's disconnect nothing restarts sing-box until the user connects: a
  // disconnect during any step below ends the check without a start and without a new timer.
  if (m_userDisconnected)
    co_return;
  const quint64 mark = m_disconnects;
  PlannedRestart planned(this);
  // Copied because the members may change while the coroutine waits; the key that was tested is
  // then also the key that is put into the state.
  const VpnKey mainKey = *m_mainKey;
  const std::optional<QString> mainRegion = m_mainRegion;

  try {
    const auto parsed = VlessParser::parse(mainKey.connectionKey);
    if (!parsed) {
      _swLog(QStringLiteral("parse failed"));
      _scheduleRetry();
      co_return;
    }
    const Resolved resolved = co_await resolveFirstAddress(m_clock, parsed->server);
    if (!self || disconnectedSince(mark))
      co_return;
    if (!resolved.address) {
      _swLog(QStringLiteral("TCP probe failed: %1").arg(resolved.error));
      _scheduleRetry();
      co_return;
    }
    _swLog(
        QStringLiteral("TCP probe %1:%2 via tunnel...").arg(*resolved.address).arg(parsed->port));
    const TcpProbeResult tcp =
        co_await tcpProbe(m_clock, *resolved.address, quint16(parsed->port), kSwitchBackTcpLimit);
    if (!self || disconnectedSince(mark))
      co_return;
    if (!tcp.ok) {
      _swLog(QStringLiteral("TCP probe failed: %1").arg(tcp.error));
      _scheduleRetry();
      co_return;
    }
    _swLog(QStringLiteral("TCP probe OK"));

    _swLog(QStringLiteral("main reachable, switching..."));
    const QString mainLink = mainKey.connectionKey;
    const auto check = co_await _restartAndProbe(
        mainLink, kSwitchBackRestartPause, kSwitchBackSettle, kSwitchBackProbeConnectLimit, mark);
    // An empty check means a disconnect or a destroyed controller, not a bad server, so nothing is
    // reverted or rescheduled.
    if (!self || !check || disconnectedSince(mark))
      co_return;
    if (!check->carries || !engineRuns()) {
      if (check->launchFailure)
        _swLog(QStringLiteral("main key did not start (%1), reverting to fallback")
                   .arg(*check->launchFailure));
      else
        _swLog(QStringLiteral("main claimed healthy but end-to-end failed, reverting to fallback"));
      // Reverting works from the state: currentKey is still the temporary key, since the main key
      // is put there only after this branch has been passed.
      co_await m_vpn->stop();
      if (!self || disconnectedSince(mark))
        co_return;
      co_await m_clock.sleep(kSwitchBackRestartPause);
      if (!self || disconnectedSince(mark))
        co_return;
      // This text stands if there is no usable key to start, so that case takes the same path as a
      // launch that failed.
      std::optional<QString> failure = QStringLiteral("no fallback key");
      if (state().currentKey && !state().currentKey->connectionKey.isEmpty())
        failure = co_await startEngine(state().currentKey->connectionKey);
      if (!self || disconnectedSince(mark))
        co_return;
      if (failure || !engineRuns()) {
        // Neither server runs now: the same as a tunnel that died.
        _swLog(QStringLiteral("fallback key did not start again"));
        // Must come before onTunnelDead: while a timer is held, _startSwitchBackTimer does
        // nothing, and the new fallback would get no fresh schedule.
        _stopSwitchBackTimer();
        onTunnelDead();
        co_return;
      }
      _scheduleRetry();
      co_return;
    }

    update({.vpnStatus = VpnStatus::connected,
            .currentKey = mainKey,
            .selectedRegionCode = mainRegion,
            .isOnFallback = false});
    // Memory and storage are both cleared so that the next fallback saves whatever key is current
    // then, instead of reusing this one.
    m_mainKey.reset();
    m_mainRegion.reset();
    m_fallbackAttempts = 0;
    m_excludedServerIds.clear();
    _stopSwitchBackTimer();
    _startStatsTimer();
    m_secure.removeEntry(keys::windowsMainConnectionKey);
    m_store.remove(keys::windowsMainRegion);
    _swLog(QStringLiteral("switched back OK, region restored"));
    // By now the switch is complete locally, so telling the API is best effort. Without the inner
    // catch, a network error would reach the outer handler and schedule another switch back.
    try {
      co_await m_api.deactivateTemporaryKey();
    } catch (...) {
    }
    if (!self)
      co_return;
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: switched back to main server");
  } catch (const std::exception &e) {
    if (!self)
      co_return;
    _swLog(QStringLiteral("switch-back error: %1").arg(QString::fromUtf8(e.what())));
    _scheduleRetry();
  }
}

// Touches the preference store only; the main link in secure storage and the keys in memory stay.
// The active flag is written as false, not removed.
void HomeNotifier::_clearFallbackConnectionKey() {
  m_store.remove(keys::fallbackConnectionKey);
  m_store.remove(keys::fallbackUserId);
  m_store.setBool(keys::nativeFallbackActive, false);
  m_store.remove(keys::mainKeyIdBackup);
}

// Looks the device's key up by device id and keeps it twice: in memory for persistFallbackState
// and in the key cache, where _handleWindowsFallback looks for a main key. Exceptions are
// swallowed, so callers cannot tell whether a refresh took place.
QCoro::Task<> HomeNotifier::_refreshMainKeyCache() {
  QPointer<HomeNotifier> self(this);
  try {
    const DeviceInfo info = co_await m_fingerprint.getDeviceInfo();
    if (!self)
      co_return;
    // The backed-up region goes first, since during a fallback the selected region may be the
    // temporary server's.
    std::optional<QString> region = m_store.getString(keys::mainRegionBackup);
    if (!region)
      region = state().selectedRegionCode;
    const DeviceLookupResult lookup = co_await _getExistingDeviceKey(info.deviceId, region);
    if (!self)
      co_return;
    if (lookup.device && !lookup.device->key.connectionKey.isEmpty()) {
      // Set before the cache write, so the key is available in memory even if saving fails.
      m_refreshedMainKey = lookup.device->key;
      const VpnKey refreshed = lookup.device->key;
      const std::optional<QString> cacheRegion = state().selectedRegionCode.value_or(QString());
      co_await m_keyCache.save(refreshed, cacheRegion);
      if (!self)
        co_return;
      // The link stays in the sealed key cache; no clear-text copy in the preference store.
      qCInfo(lcVpn).noquote() << QStringLiteral("VPN: main key cache refreshed");
    }
  } catch (...) {
  }
}

// Saves the fallback flag with the refreshed main key if there is one. Off fallback it clears the
// saved state instead, so no old record outlives the switch back.
QCoro::Task<> HomeNotifier::persistFallbackState() {
  if (!state().isOnFallback) {
    m_secure.clearFallbackState();
    co_return;
  }
  Json saved = Json::object();
  saved["is_on_fallback"] = true;
  if (m_refreshedMainKey) {
    Json main = Json::object();
    main["id"] = m_refreshedMainKey->id;
    main["connection_key"] = m_refreshedMainKey->connectionKey.toStdString();
    // An unknown server is written as an explicit null, so the field is present in either case.
    if (m_refreshedMainKey->serverId)
      main["server_id"] = *m_refreshedMainKey->serverId;
    else
      main["server_id"] = nullptr;
    main["is_active"] = m_refreshedMainKey->isActive;
    saved["main_key"] = main;
  }
  try {
    // A false result and an exception both end in a log line; the caller gets no sign of failure.
    const bool ok = co_await m_secure.saveFallbackState(std::move(saved));
    if (ok)
      qCInfo(lcVpn).noquote() << QStringLiteral("VPN: fallback state saved via SecureStorage");
    else
      qCInfo(lcVpn).noquote() << QStringLiteral("VPN: FAILED to save fallback: write failed");
  } catch (const std::exception &e) {
    qCInfo(lcVpn).noquote()
        << QStringLiteral("VPN: FAILED to save fallback: %1").arg(QString::fromUtf8(e.what()));
  }
}

// There are three kinds of result: empty when the user disconnected or the controller is gone, a
// check with launchFailure when the engine did not start, and otherwise a check whose carries
// field holds the probe's verdict. The pause lies between stop and start, the settle time between
// start and probe. The link is taken by value so that it outlives the caller's expression across
// the waits.
QCoro::Task<std::optional<HomeNotifier::RestartCheck>>
HomeNotifier::_restartAndProbe(QString link, Millis pause, Millis settle, Millis probeConnect,
                               quint64 since) {
  QPointer<HomeNotifier> self(this);
  PlannedRestart planned(this);
  co_await m_vpn->stop();
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  co_await m_clock.sleep(pause);
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  RestartCheck check;
  // A launch that failed leaves no tunnel: a probe would go out directly and pass.
  check.launchFailure = co_await startEngine(link);
  if (!self || disconnectedSince(since))
    co_return std::nullopt; // the disconnect's stop has ended this start
  if (check.launchFailure)
    co_return check;
  co_await m_clock.sleep(settle);
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  const HttpOutcome probe =
      co_await timedGet(m_clock, QUrl(m_connectivityUrl), probeConnect, kProbeAnswerLimit);
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  // The probe passes without a tunnel as well: sing-box must still run for it to count.
  check.carries = probeOk(probe) && engineRuns();
  co_return check;
}

} // namespace lirano
