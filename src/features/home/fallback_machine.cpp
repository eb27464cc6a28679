#include "features/home/fallback_machine.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "core/vpn/vless_parser.h"
#include "features/common/key_cache.h"
#include "features/home/home_messages.h"
#include "features/home/home_rules.h"
#include "features/home/tcp_probe.h"

#include <stdexcept>

namespace lirano {

using namespace home;

namespace {

QString orNull(const std::optional<QString> &v) {
  return v ? *v : QStringLiteral("null");
}
QString orNull(const std::optional<qint64> &v) {
  return v ? QString::number(*v) : QStringLiteral("null");
}
QString boolText(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}

// The main key as the secure store keeps it: the link alone.
VpnKey keyFromLink(const QString &link, const QDateTime &now) {
  VpnKey key;
  key.id = 0;
  key.connectionKey = link;
  key.isActive = true;
  key.createdAt = now;
  return key;
}

// Stops and lets go of a timer; deleted from the event loop, since this may run inside the
// timer's own signal.
void dropTimer(std::unique_ptr<ClockTimer> &timer) {
  if (!timer)
    return;
  timer->stop();
  timer.release()->deleteLater();
}

} // namespace

FallbackMachine::FallbackMachine(FallbackHost &host, Deps deps, QObject *parent)
    : QObject(parent), m_host(host), m_api(deps.api), m_clock(deps.clock), m_store(deps.store),
      m_secure(deps.secure), m_fingerprint(deps.fingerprint), m_keyCache(deps.keyCache),
      m_tasks(lcVpn(), QStringLiteral("VPN")) {}

FallbackMachine::~FallbackMachine() {
  m_switchBackTimer.reset();
}

// ---- intents ----

QCoro::Task<> FallbackMachine::restore() {
  QPointer<FallbackMachine> self(this);
  m_fallbackAttempts = 0;
  m_excludedServerIds.clear();
  try {
    const auto mainLink = co_await m_secure.readEntry(keys::windowsMainConnectionKey);
    if (!self)
      co_return;
    if (mainLink && !mainLink->isEmpty()) {
      m_mainKey = keyFromLink(*mainLink, m_clock.now());
      m_mainRegion = m_store.getString(keys::windowsMainRegion);
    }
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "restoring the main key");
  }
}

bool FallbackMachine::attemptsLeft() const {
  return m_fallbackAttempts < kMaxFallbackAttempts;
}

QCoro::Task<> FallbackMachine::fallBack() {
  return _handleWindowsFallback();
}

void FallbackMachine::endOutage() {
  m_fallbackAttempts = 0;
  m_excludedServerIds.clear();
}

QCoro::Task<> FallbackMachine::rememberMainKey(VpnKey key, std::optional<QString> region) {
  QPointer<FallbackMachine> self(this);
  try {
    // The region goes with the key, so a switch back restores both.
    m_mainKey = std::move(key);
    m_mainRegion = std::move(region);
    co_await storeMainKey();
    if (!self)
      co_return;
    m_hostingId = m_store.getInt(keys::currentHostingId);
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "saving the main key");
  }
}

void FallbackMachine::forgetMainKey() {
  m_mainKey.reset();
  m_mainRegion.reset();
  // Also where a restart would find them: a later outage must not switch back to them.
  m_secure.removeEntry(keys::windowsMainConnectionKey);
  m_store.remove(keys::windowsMainRegion);
}

void FallbackMachine::startSwitchBackTimer() {
  _startSwitchBackTimer();
}

void FallbackMachine::stopSwitchBackTimer() {
  _stopSwitchBackTimer();
}

void FallbackMachine::clearFallbackConnectionKey() {
  _clearFallbackConnectionKey();
}

QCoro::Task<> FallbackMachine::refreshMainKeyCache() {
  return _refreshMainKeyCache();
}

// ---- the fallback handler ----

QCoro::Task<> FallbackMachine::_handleWindowsFallback() {
  QPointer<FallbackMachine> self(this);
  // The user's disconnect wins over every step below: after it nothing starts sing-box again.
  if (m_host.userDisconnected())
    co_return;
  const quint64 mark = m_host.disconnectMark();
  const HomePhases::Hold fallingBack = m_host.enterPhase(HomePhase::fallingBack);
  if (m_fallbackAttempts >= kMaxFallbackAttempts) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: Windows fallback exhausted (8 attempts)");
    m_fallbackAttempts = 0;
    co_await m_host.stopWithVerdict(text::tryLater);
    co_return;
  }
  const int attempt = ++m_fallbackAttempts;
  m_host.healthLog(QStringLiteral("FALLBACK_HANDLER: attempt %1/8").arg(attempt));
  // A dead relay is left for the device's own key or a temporary one: the relay is no longer
  // what runs.
  if (state().cascadeRelayId)
    update({.vpnStatus = state().vpnStatus, .clearCascadeRelayId = true});

  // First the same server again: most deaths are a stuck process, not a dead server.
  if (attempt == 1 && state().currentKey) {
    const Next reconnected = co_await reconnectSameServer(mark);
    if (!self || reconnected == Next::stop)
      co_return;
  }

  const Next remembered = co_await rememberCurrentAsMain(mark);
  if (!self || remembered == Next::stop)
    co_return;

  update({.vpnStatus = VpnStatus::connecting,
          .isOnFallback = true,
          .fallbackMessage = text::switchingToFallback});

  try {
    if (!m_mainKey) {
      co_await findMainKey();
      if (!self)
        co_return;
    }
    const Next stopped = co_await stopBeforeTemporaryServer(mark);
    if (!self || stopped == Next::stop)
      co_return;
    const std::optional<TemporaryServer> server = co_await requestTemporaryServer(attempt, mark);
    if (!self || !server)
      co_return;
    co_await connectTemporaryServer(*server, mark);
  } catch (const std::exception &e) {
    if (!self)
      co_return;
    retryAfterFailure(attempt, QString::fromUtf8(e.what()), mark);
  }
}

// Restarts sing-box on the current key and probes through it. Stops the handler when the
// tunnel carries traffic again (or a disconnect came).
QCoro::Task<FallbackMachine::Next> FallbackMachine::reconnectSameServer(quint64 mark) {
  QPointer<FallbackMachine> self(this);
  update({.vpnStatus = VpnStatus::connecting, .fallbackMessage = text::reconnecting});
  bool healed = false;
  try {
    const QString link = state().currentKey->connectionKey;
    const auto check = co_await m_host.restartAndProbe(
        link, kFallbackRestartPause, kFallbackRestartPause, kReconnectProbeConnectLimit, mark);
    healed = check && check->carries;
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "reconnecting to the same server");
  }
  if (!self || disconnectedSince(mark))
    co_return Next::stop;
  // A probe passes without a tunnel too: only a running sing-box makes it a reconnect.
  if (healed && m_host.engineRuns()) {
    update({.vpnStatus = VpnStatus::connected});
    m_fallbackAttempts = 0;
    m_host.startStatsTimer();
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: reconnect successful, no fallback needed");
    co_return Next::stop;
  }
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: reconnect failed, proceeding with fallback");
  co_return Next::goOn;
}

// The user's own key, remembered for the switch back.
QCoro::Task<FallbackMachine::Next> FallbackMachine::rememberCurrentAsMain(quint64 mark) {
  QPointer<FallbackMachine> self(this);
  if (m_mainKey || !state().currentKey || state().isOnFallback)
    co_return Next::goOn;
  m_mainKey = state().currentKey;
  m_mainRegion = state().selectedRegionCode;
  try {
    co_await storeMainKey();
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "saving the main key");
  }
  if (!self || disconnectedSince(mark))
    co_return Next::stop;
  _swLog(QStringLiteral("saved main key from current: server=%1, region=%2")
             .arg(orNull(m_mainKey ? m_mainKey->serverId : std::nullopt), orNull(m_mainRegion)));
  co_return Next::goOn;
}

// No main key yet: the key cache, else the link a previous fallback stored. A failure to read
// the stored link throws (the attempt is repeated).
QCoro::Task<> FallbackMachine::findMainKey() {
  QPointer<FallbackMachine> self(this);
  bool found = co_await takeMainKeyFromCache();
  if (!self)
    co_return;
  if (!found) {
    found = co_await restoreMainKeyFromStorage();
    if (!self)
      co_return;
  }
  if (!found)
    _swLog(QStringLiteral("WARNING: no main key available for switchBack"));
}

QCoro::Task<bool> FallbackMachine::takeMainKeyFromCache() {
  QPointer<FallbackMachine> self(this);
  try {
    const CachedKey cache = co_await m_keyCache.read(m_clock.now());
    if (!self || !cache.key)
      co_return false;
    const VpnKey key = *cache.key;
    m_mainKey = key;
    const QString cachedRegion = cache.regionCode;
    if (!m_mainRegion && !cachedRegion.isEmpty())
      m_mainRegion = cachedRegion;
    co_await storeMainKey();
    if (!self)
      co_return false;
    _swLog(QStringLiteral("saved main key from cache: server=%1, region=%2")
               .arg(orNull(key.serverId), orNull(m_mainRegion)));
    co_return true;
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "taking the main key from the cache");
  }
  co_return false;
}

QCoro::Task<bool> FallbackMachine::restoreMainKeyFromStorage() {
  QPointer<FallbackMachine> self(this);
  const auto saved = co_await m_secure.readEntry(keys::windowsMainConnectionKey);
  if (!self || !saved || saved->isEmpty())
    co_return false;
  m_mainKey = keyFromLink(*saved, m_clock.now());
  if (!m_mainRegion)
    m_mainRegion = m_store.getString(keys::windowsMainRegion);
  _swLog(QStringLiteral("restored main key from prefs, region=%1").arg(orNull(m_mainRegion)));
  co_return true;
}

// The failed server is left out of this outage's requests; sing-box stops and rests.
QCoro::Task<FallbackMachine::Next> FallbackMachine::stopBeforeTemporaryServer(quint64 mark) {
  QPointer<FallbackMachine> self(this);
  if (state().currentKey && state().currentKey->serverId)
    m_excludedServerIds.insert(*state().currentKey->serverId);
  if (disconnectedSince(mark))
    co_return Next::stop;
  co_await m_host.stopEngine();
  if (!self || disconnectedSince(mark))
    co_return Next::stop;
  co_await m_clock.sleep(kFallbackRestartPause);
  if (!self || disconnectedSince(mark))
    co_return Next::stop;
  co_return Next::goOn;
}

// Asks the backend for a temporary key; none when the handler ends here (an empty key ends in
// "no servers").
QCoro::Task<std::optional<FallbackMachine::TemporaryServer>>
FallbackMachine::requestTemporaryServer(int attempt, quint64 mark) {
  QPointer<FallbackMachine> self(this);
  const std::optional<QString> region = m_mainRegion ? m_mainRegion : state().selectedRegionCode;
  const TemporaryKeyRequest request =
      fallbackRequest(attempt, region, m_hostingId, m_excludedServerIds);
  m_host.healthLog(QStringLiteral("FALLBACK: attempt %1 — region=%2, excludeRegion=%3, hosting=%4, "
                                  "excludeHosting=null, excludeServers=%5")
                       .arg(attempt)
                       .arg(orNull(request.region), orNull(request.excludeRegion),
                            orNull(request.hostingId), idListText(m_excludedServerIds)));

  const Json answer = co_await m_api.activateTemporaryKey(request);
  if (!self || disconnectedSince(mark))
    co_return std::nullopt;
  TemporaryServer server;
  server.key = VpnKey::fromJson(answer, m_clock.now());
  if (server.key.connectionKey.isEmpty()) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: fallback got empty key");
    co_await m_host.stopWithVerdict(text::noServers);
    co_return std::nullopt;
  }
  server.answer = answer;
  co_return server;
}

// Starts sing-box on the temporary key; a launch that fails throws (the attempt is repeated).
QCoro::Task<> FallbackMachine::connectTemporaryServer(TemporaryServer server, quint64 mark) {
  QPointer<FallbackMachine> self(this);
  _startSwitchBackTimer();
  _swLog(QStringLiteral("switchBack timer started, mainKey=%1")
             .arg(orNull(m_mainKey ? m_mainKey->serverId : std::nullopt)));

  const auto regionCode = wire::optString(server.answer, "region_code");
  std::optional<qint64> hosting;
  if (const auto it = server.answer.find("hosting_id");
      it != server.answer.end() && it->is_number())
    hosting = qint64(it->get<double>());

  const std::optional<QString> failure = co_await m_host.startEngine(server.key.connectionKey);
  if (!self || disconnectedSince(mark))
    co_return; // the disconnect's stop has ended this start
  if (failure) // an attempt like any other that failed: logged and repeated
    throw std::runtime_error(failure->toStdString());
  if (!m_host.engineRuns()) // it died at once; its "health_dead" fell into this restart
    throw std::runtime_error("sing-box ended right after its start");

  update({.vpnStatus = VpnStatus::connected,
          .currentKey = server.key,
          .selectedRegionCode = regionCode,
          .isOnFallback = true,
          .fallbackMessage = text::fallbackServer});
  m_host.startStatsTimer();
  if (server.key.serverId)
    m_excludedServerIds.remove(*server.key.serverId);
  if (hosting)
    m_hostingId = hosting;
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: Windows fallback connected to server %1")
                                 .arg(orNull(server.key.serverId));
}

void FallbackMachine::retryAfterFailure(int attempt, const QString &error, quint64 mark) {
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: Windows fallback error: %1").arg(error);
  m_host.healthLog(QStringLiteral("FALLBACK_ERROR: attempt %1: %2").arg(attempt).arg(error));
  if (disconnectedSince(mark))
    return;
  m_clock.singleShot(kFallbackRetryDelay, this, [this, mark] {
    if (!disconnectedSince(mark))
      m_tasks.start(_handleWindowsFallback());
  });
}

// ---- the switch-back timer ----

void FallbackMachine::_startSwitchBackTimer() {
  if (m_switchBackTimer)
    return;
  m_switchBackFailures = 0;
  _scheduleNextSwitchBackCheck();
}

void FallbackMachine::_scheduleNextSwitchBackCheck() {
  dropTimer(m_switchBackTimer);
  const Millis delay = switchBackDelay(m_switchBackFailures);
  _swLog(QStringLiteral("next check in %1 min (failures=%2)")
             .arg(std::chrono::duration_cast<std::chrono::minutes>(delay).count())
             .arg(m_switchBackFailures));
  m_switchBackTimer = m_clock.createTimer();
  m_switchBackTimer->setSingleShot(true);
  QObject::connect(m_switchBackTimer.get(), &ClockTimer::timeout, this,
                   [this] { m_tasks.start(_trySwitchBack()); });
  m_switchBackTimer->start(delay);
}

void FallbackMachine::_scheduleRetry() {
  ++m_switchBackFailures;
  _scheduleNextSwitchBackCheck();
}

void FallbackMachine::_stopSwitchBackTimer() {
  dropTimer(m_switchBackTimer);
  m_switchBackFailures = 0;
}

// ---- one switch-back check ----

QCoro::Task<> FallbackMachine::_trySwitchBack() {
  QPointer<FallbackMachine> self(this);
  _swLog(QStringLiteral("checking... isOnFallback=%1, mainKey=%2")
             .arg(boolText(state().isOnFallback), boolText(m_mainKey.has_value())));
  if (!state().isOnFallback || !m_mainKey)
    co_return;
  // After the user's disconnect nothing restarts sing-box until the user connects: a
  // disconnect during any step below ends the check without a start and without a new timer.
  if (m_host.userDisconnected())
    co_return;
  const quint64 mark = m_host.disconnectMark();
  const HomePhases::Hold switchingBack = m_host.enterPhase(HomePhase::switchingBack);
  const VpnKey mainKey = *m_mainKey;
  const std::optional<QString> mainRegion = m_mainRegion;

  try {
    const Next reachable = co_await probeMainServer(mainKey.connectionKey, mark);
    if (!self || reachable == Next::stop)
      co_return;

    _swLog(QStringLiteral("main reachable, switching..."));
    const QString mainLink = mainKey.connectionKey;
    const auto check = co_await m_host.restartAndProbe(
        mainLink, kSwitchBackRestartPause, kSwitchBackSettle, kSwitchBackProbeConnectLimit, mark);
    if (!self || !check || disconnectedSince(mark))
      co_return;
    if (!check->carries || !m_host.engineRuns()) {
      co_await revertToFallbackKey(check->launchFailure, mark);
      co_return;
    }
    co_await completeSwitchBack(mainKey, mainRegion);
  } catch (const std::exception &e) {
    if (!self)
      co_return;
    _swLog(QStringLiteral("switch-back error: %1").arg(QString::fromUtf8(e.what())));
    _scheduleRetry();
  }
}

// A TCP connection to the main server, through the fallback tunnel. Stops the check when the
// server cannot be reached (the next check is scheduled) or a disconnect came.
QCoro::Task<FallbackMachine::Next> FallbackMachine::probeMainServer(QString link, quint64 mark) {
  QPointer<FallbackMachine> self(this);
  const auto parsed = VlessParser::parse(link);
  if (!parsed) {
    _swLog(QStringLiteral("parse failed"));
    _scheduleRetry();
    co_return Next::stop;
  }
  const Resolved resolved = co_await resolveFirstAddress(m_clock, parsed->server);
  if (!self || disconnectedSince(mark))
    co_return Next::stop;
  if (!resolved.address) {
    _swLog(QStringLiteral("TCP probe failed: %1").arg(resolved.error));
    _scheduleRetry();
    co_return Next::stop;
  }
  _swLog(QStringLiteral("TCP probe %1:%2 via tunnel...").arg(*resolved.address).arg(parsed->port));
  const TcpProbeResult tcp =
      co_await tcpProbe(m_clock, *resolved.address, quint16(parsed->port), kSwitchBackTcpLimit);
  if (!self || disconnectedSince(mark))
    co_return Next::stop;
  if (!tcp.ok) {
    _swLog(QStringLiteral("TCP probe failed: %1").arg(tcp.error));
    _scheduleRetry();
    co_return Next::stop;
  }
  _swLog(QStringLiteral("TCP probe OK"));
  co_return Next::goOn;
}

// The main server did not carry traffic: back onto the fallback key. A switch-back that fails
// leaves the user on the fallback server; when that does not start either, the tunnel is dead.
QCoro::Task<> FallbackMachine::revertToFallbackKey(std::optional<QString> launchFailure,
                                                   quint64 mark) {
  QPointer<FallbackMachine> self(this);
  if (launchFailure)
    _swLog(
        QStringLiteral("main key did not start (%1), reverting to fallback").arg(*launchFailure));
  else
    _swLog(QStringLiteral("main claimed healthy but end-to-end failed, reverting to fallback"));
  co_await m_host.stopEngine();
  if (!self || disconnectedSince(mark))
    co_return;
  co_await m_clock.sleep(kSwitchBackRestartPause);
  if (!self || disconnectedSince(mark))
    co_return;
  std::optional<QString> failure = QStringLiteral("no fallback key");
  if (state().currentKey && !state().currentKey->connectionKey.isEmpty())
    failure = co_await m_host.startEngine(state().currentKey->connectionKey);
  if (!self || disconnectedSince(mark))
    co_return;
  if (failure || !m_host.engineRuns()) {
    _swLog(QStringLiteral("fallback key did not start again"));
    _stopSwitchBackTimer();
    m_host.onTunnelDead();
    co_return;
  }
  _scheduleRetry();
}

// The main server carries traffic: it is what runs now, and the temporary key is given up.
QCoro::Task<> FallbackMachine::completeSwitchBack(VpnKey mainKey,
                                                  std::optional<QString> mainRegion) {
  QPointer<FallbackMachine> self(this);
  update({.vpnStatus = VpnStatus::connected,
          .currentKey = mainKey,
          .selectedRegionCode = mainRegion,
          .isOnFallback = false});
  m_mainKey.reset();
  m_mainRegion.reset();
  m_fallbackAttempts = 0;
  m_excludedServerIds.clear();
  _stopSwitchBackTimer();
  m_host.startStatsTimer();
  m_secure.removeEntry(keys::windowsMainConnectionKey);
  m_store.remove(keys::windowsMainRegion);
  _swLog(QStringLiteral("switched back OK, region restored"));
  try {
    co_await m_api.deactivateTemporaryKey();
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "deactivating the temporary key");
  }
  if (!self)
    co_return;
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: switched back to main server");
}

// ---- stored values ----

QCoro::Task<> FallbackMachine::storeMainKey() {
  QPointer<FallbackMachine> self(this);
  const QString link = m_mainKey ? m_mainKey->connectionKey : QString();
  co_await m_secure.writeEntry(keys::windowsMainConnectionKey, link);
  if (!self)
    co_return;
  if (m_mainRegion)
    m_store.setString(keys::windowsMainRegion, *m_mainRegion);
}

void FallbackMachine::_clearFallbackConnectionKey() {
  m_store.remove(keys::fallbackConnectionKey);
  m_store.remove(keys::fallbackUserId);
  m_store.setBool(keys::nativeFallbackActive, false);
  m_store.remove(keys::mainKeyIdBackup);
}

QCoro::Task<> FallbackMachine::_refreshMainKeyCache() {
  QPointer<FallbackMachine> self(this);
  try {
    const DeviceInfo info = co_await m_fingerprint.getDeviceInfo();
    if (!self)
      co_return;
    std::optional<QString> region = m_store.getString(keys::mainRegionBackup);
    if (!region)
      region = state().selectedRegionCode;
    const std::optional<VpnKey> key = co_await m_host.lookUpDeviceKey(info.deviceId, region);
    if (!self || !key)
      co_return;
    m_refreshedMainKey = key;
    const std::optional<QString> cacheRegion = state().selectedRegionCode.value_or(QString());
    co_await m_keyCache.save(*key, cacheRegion);
    if (!self)
      co_return;
    // The link stays in the sealed key cache; no clear-text copy in the preference store.
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: main key cache refreshed");
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "refreshing the main key cache");
  }
}

QCoro::Task<> FallbackMachine::persistFallbackState() {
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
    if (m_refreshedMainKey->serverId)
      main["server_id"] = *m_refreshedMainKey->serverId;
    else
      main["server_id"] = nullptr;
    main["is_active"] = m_refreshedMainKey->isActive;
    saved["main_key"] = main;
  }
  try {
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

void FallbackMachine::_swLog(const QString &message) const {
  m_host.healthLog(QStringLiteral("SWITCHBACK: ") + message);
}

} // namespace lirano
