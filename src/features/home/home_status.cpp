// The engine's status events, the statistics timer, the connection baseline, the data for the
// native host, the background pause of the detectors.
#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/notifications/notification_service.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "core/vpn/vpn_service.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"
#include "features/home/home_rules.h"

namespace lirano {

using namespace home;

namespace {

QString statusName(VpnStatus s) {
  switch (s) {
  case VpnStatus::disconnected:
    return QStringLiteral("VpnStatus.disconnected");
  case VpnStatus::connecting:
    return QStringLiteral("VpnStatus.connecting");
  case VpnStatus::connected:
    return QStringLiteral("VpnStatus.connected");
  case VpnStatus::disconnecting:
    return QStringLiteral("VpnStatus.disconnecting");
  case VpnStatus::error:
    return QStringLiteral("VpnStatus.error");
  }
  return {};
}

QString boolText(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void HomeNotifier::subscribeToStatus() {
  QObject::disconnect(m_statusSubscription);
  m_statusSubscription =
      QObject::connect(m_vpn.get(), &VpnService::statusEvent, this, &HomeNotifier::onStatusEvent);
}

void HomeNotifier::onStatusEvent(const QString &event) {
  if (m_disposed)
    return;
  const HomeState &s = state();
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN status event: %1 (current: %2, toggling: %3)")
                                 .arg(event, statusName(s.vpnStatus), boolText(m_toggling));
  _vpnLog(QStringLiteral("STATUS: %1 (toggling=%2, vpnStatus=%3, isOnFallback=%4)")
              .arg(event, boolText(m_toggling), statusName(s.vpnStatus), boolText(s.isOnFallback)));

  // A connect or disconnect in progress sets the state itself; only a dead tunnel gets through.
  // A restart the program planned decides for itself whether the tunnel works afterwards.
  const bool connectOrToggle = m_toggling || m_phases.running(HomePhase::connecting) > 0;
  if ((connectOrToggle && event != QLatin1String("health_dead")) || m_phases.restartPlanned()) {
    qCDebug(lcVpn).noquote() << QStringLiteral(
                                    "VPN: status event %1 left to the flow under way (%2)")
                                    .arg(event, phaseName(m_phases.current()));
    return;
  }

  if (event == QLatin1String("started")) {
    if (!engineRuns())
      return; // a stale event of a start that was already overtaken
    update({.vpnStatus = VpnStatus::connected});
    _startStatsTimer();
    if (state().isOnFallback)
      m_fallback->startSwitchBackTimer();
    return;
  }

  if (event == QLatin1String("health_dead")) {
    _vpnLog(QStringLiteral("HEALTH_DEAD: userDisconnected=%1, attempts=%2")
                .arg(boolText(m_userDisconnected))
                .arg(m_fallback->fallbackAttempts()));
    if (m_userDisconnected)
      return;
    onTunnelDead();
    return;
  }

  if (event == QLatin1String("stopped")) {
    if (m_vpn->getStatus() == QLatin1String("started")) {
      // A restart was quicker than this event.
      qCInfo(lcVpn).noquote() << QStringLiteral(
          "VPN: ignoring false \"stopped\" event (VPN still running)");
      if (!m_detectorsPaused && state().vpnStatus != VpnStatus::connected)
        update({.vpnStatus = VpnStatus::connected});
      return;
    }
    _stopStatsTimer();
    if (state().vpnStatus == VpnStatus::connected)
      m_tasks.start(showDisconnectedNotice());
    update({.vpnStatus = VpnStatus::disconnected, .stats = VpnStats{}});
    return;
  }

  if (event.startsWith(QLatin1String("error:"))) {
    update({.vpnStatus = VpnStatus::error, .errorMessage = event.mid(6)});
    return;
  }
  // "starting", "stopping" and anything else change nothing.
}

void HomeNotifier::onTunnelDead() {
  if (!m_settings().autoFallback) {
    _vpnLog(QStringLiteral("HEALTH_DEAD: auto-fallback disabled, staying disconnected"));
    m_fallback->endOutage();
    m_tasks.start(stopWithVerdict(text::chooseAnotherRegion));
    return;
  }
  if (m_fallback->attemptsLeft()) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: health_dead — attempting Windows fallback");
    m_tasks.start(m_fallback->fallBack());
    return;
  }
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: fallback exhausted, giving up");
  m_fallback->endOutage();
  m_tasks.start(stopWithVerdict(text::allServersDown));
}

QCoro::Task<> HomeNotifier::stopWithVerdict(QString message) {
  QPointer<HomeNotifier> self(this);
  // The health monitor's verdict leaves sing-box running with its interface (and, with strict
  // routing, the computer offline): it goes the normal way before the screen says "off".
  if (engineActive()) {
    update({.vpnStatus = VpnStatus::disconnecting, .isOnFallback = false});
    const HomePhases::Hold restarting = enterPhase(HomePhase::restarting);
    co_await m_vpn->stop();
    if (!self)
      co_return;
  }
  _stopStatsTimer();
  update({.vpnStatus = VpnStatus::disconnected,
          .stats = VpnStats{},
          .errorMessage = message,
          .isOnFallback = false});
}

QCoro::Task<> HomeNotifier::showDisconnectedNotice() {
  if (!m_notifications)
    co_return;
  try {
    co_await m_notifications->show(notices::vpnDisconnected());
  } catch (const std::exception &e) {
    qCInfo(lcVpn).noquote()
        << QStringLiteral("VPN: disconnect notice failed: %1").arg(QString::fromUtf8(e.what()));
  }
}

void HomeNotifier::_checkCurrentVpnStatus() {
  if (m_vpn->getStatus() == QLatin1String("started")) {
    update({.vpnStatus = VpnStatus::connected});
    _startStatsTimer();
    subscribeToStatus();
  }
}

// ---- statistics ----

void HomeNotifier::_startStatsTimer() {
  _stopStatsTimer();
  const quint64 epoch = m_statsEpoch;
  m_statsTimer = m_clock.createTimer();
  QObject::connect(m_statsTimer.get(), &ClockTimer::timeout, this, [this, epoch] {
    if (state().vpnStatus == VpnStatus::connected)
      m_tasks.start(readStats(epoch));
  });
  m_statsTimer->start(kStatsPeriod);
}

void HomeNotifier::_stopStatsTimer() {
  ++m_statsEpoch; // readings still on their way belong to a timer that is gone
  // Never called from the timer's own tick, so the timer can go at once.
  m_statsTimer.reset();
}

bool HomeNotifier::statsTimerActive() const {
  return m_statsTimer && m_statsTimer->isActive();
}

QCoro::Task<> HomeNotifier::readStats(quint64 epoch) {
  QPointer<HomeNotifier> self(this);
  const quint64 serial = ++m_statsReadSerial;
  auto reader = m_trafficReader;
  const TrafficStats t = co_await reader();
  // Reads overlap when the control interface is slow: an older reading never replaces a newer
  // one, and none lands after the timer that asked for it has stopped.
  if (!self || epoch != m_statsEpoch || serial < m_statsShownSerial)
    co_return;
  if (state().vpnStatus != VpnStatus::connected)
    co_return;
  m_statsShownSerial = serial;
  VpnStats stats;
  stats.tx = std::max<qint64>(0, t.tx);
  stats.rx = std::max<qint64>(0, t.rx);
  stats.duration = std::chrono::milliseconds(t.connectedMs);
  update({.stats = stats});
}

QCoro::Task<> HomeNotifier::_saveConnectionBaseline() {
  m_store.setInt(keys::vpnConnectedSinceMs, m_clock.epochMs());
  co_return;
}

QCoro::Task<> HomeNotifier::_saveNativeHealthData() {
  QPointer<HomeNotifier> self(this);
  try {
    // The tray lives in this program and reads the tokens from secure storage: no clear-text
    // token copies are written for it.
    const bool hasToken = (co_await m_secure.getAccessToken()).has_value();
    if (!self)
      co_return;

    std::optional<qint64> keyId;
    std::optional<qint64> serverId;
    if (state().currentKey) {
      keyId = state().currentKey->id;
      serverId = state().currentKey->serverId;
    } else {
      const CachedKey cache = co_await m_keyCache.read(m_clock.now());
      if (!self)
        co_return;
      if (cache.key) {
        if (cache.key->id > 0) // the emergency hour's cache carries no id
          keyId = cache.key->id;
        serverId = cache.key->serverId;
      }
    }
    if (keyId)
      m_store.setInt(keys::currentKeyId, *keyId);
    if (serverId)
      m_store.setInt(keys::currentServerId, *serverId);

    QString region = state().selectedRegionCode.value_or(QString());
    if (region.isEmpty())
      region = m_store.getString(keys::cachedKeyRegion).value_or(QString());
    if (!region.isEmpty())
      m_store.setString(keys::selectedRegion, region);

    try {
      const DeviceInfo info = co_await m_fingerprint.getDeviceInfo();
      if (!self)
        co_return;
      if (!info.deviceId.isEmpty())
        m_store.setString(keys::deviceId, info.deviceId);
    } catch (...) {
      if (self)
        logCaught(m_api.failures(&lcVpn, "VPN"), "reading this computer's identity");
    }
    if (!self)
      co_return;

    const QString base = m_api.baseUrl().isEmpty() ? m_primaryEndpoint : m_api.baseUrl();
    if (!base.isEmpty())
      m_store.setString(keys::apiBaseUrl, base);

    qCInfo(lcVpn).noquote()
        << QStringLiteral("NativeHealth saved: token=%1, keyId=%2, serverId=%3, region=%4")
               .arg(boolText(hasToken), keyId ? QString::number(*keyId) : QStringLiteral("null"),
                    serverId ? QString::number(*serverId) : QStringLiteral("null"),
                    region.isEmpty() ? QStringLiteral("null") : region);
  } catch (const std::exception &e) {
    qCInfo(lcVpn).noquote()
        << QStringLiteral("_saveNativeHealthData error: %1").arg(QString::fromUtf8(e.what()));
  }
}

// ---- detectors ----

void HomeNotifier::pauseDetectors() {
  m_detectorsPaused = true;
  _stopStatsTimer();
}

void HomeNotifier::resumeDetectors() {
  m_detectorsPaused = false;
  const QString engine = m_vpn->getStatus();
  if (engine == QLatin1String("started") && state().vpnStatus != VpnStatus::connected)
    update({.vpnStatus = VpnStatus::connected});
  else if (engine == QLatin1String("stopped") && state().vpnStatus == VpnStatus::connected)
    update({.vpnStatus = VpnStatus::disconnected, .stats = VpnStats{}});
  if (state().vpnStatus == VpnStatus::connected)
    _startStatsTimer();
}

void HomeNotifier::onAppLifecycle(const QString &change) {
  if (change == QLatin1String("paused") || change == QLatin1String("hidden"))
    pauseDetectors();
  else if (change == QLatin1String("resumed"))
    resumeDetectors();
}

} // namespace lirano
