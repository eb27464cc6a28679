// Regions: the cached list, the backend's list, latency probes and the region switch.
#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"
#include "features/home/home_rules.h"
#include "features/home/tcp_probe.h"

#include "core/vpn/wait_gate.h"

#include <algorithm>

namespace lirano {

using namespace home;

namespace {

QList<RegionInfo> decodeRegions(const Json &list) {
  return wire::decodeList(list, RegionInfo::fromJson, "регионы");
}

// One region's latency into `out`; a region without a ping host stays unmeasured.
QCoro::Task<> measureOne(Clock &clock, RegionInfo *out, std::shared_ptr<int> pending,
                         std::shared_ptr<WaitGate> allDone) {
  if (const auto target = pingTarget(out->pingHost)) {
    const TcpProbeResult r =
        co_await tcpProbe(clock, target->host, target->port, HomeNotifier::kPingLimit);
    out->pingMs = r.ok ? int(r.elapsedMs) : -1;
  }
  if (--*pending == 0)
    allDone->open(true);
}

} // namespace

QCoro::Task<> HomeNotifier::_loadRegionsCachedThenFetch() {
  QPointer<HomeNotifier> self(this);
  try {
    const auto cached = m_store.getString(keys::cachedRegions);
    if (cached) {
      const auto list = parseJson(*cached);
      if (list) {
        const QList<RegionInfo> regions = decodeRegions(*list);
        std::optional<QString> selected = m_store.getString(keys::selectedRegion);
        if (!selected && !regions.isEmpty())
          selected = regions.first().code;
        HomeState s = state();
        s.regions = regions;
        if (selected)
          s.selectedRegionCode = selected;
        s.errorMessage.reset();
        s.fallbackMessage.reset();
        setState(s);
      }
    }
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "reading the cached regions");
  }
  co_await loadRegions();
}

QCoro::Task<> HomeNotifier::loadRegions() {
  QPointer<HomeNotifier> self(this);
  try {
    const Json answer = co_await m_api.getRegions();
    if (!self)
      co_return;
    const QList<RegionInfo> list = decodeRegions(answer);
    std::optional<QString> first;
    bool autoSelect = false;
    if (!state().selectedRegionCode && !list.isEmpty()) {
      // A region stored earlier (set-up stores the first region with its key) is a choice
      // already made, not one for chance.
      const QString stored = m_store.getString(keys::selectedRegion).value_or(QString());
      const bool known = std::any_of(list.begin(), list.end(),
                                     [&](const RegionInfo &r) { return r.code == stored; });
      first = known ? stored : list.first().code;
      autoSelect = !known;
    }
    update({.regions = list, .selectedRegionCode = first});
    m_store.setServerCache(keys::cachedRegions, dumpJson(answer));
    m_tasks.start(_measurePings(list, autoSelect));
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "loading the regions");
    // The cached list stays.
  }
}

QCoro::Task<> HomeNotifier::_measurePings(QList<RegionInfo> regions, bool autoSelect) {
  QPointer<HomeNotifier> self(this);
  const quint64 run = ++m_pingRun;
  // The random pick only fills in the provisional first region: a choice made while the
  // measurements ran (the user's, or a region read with the key) stays.
  const quint64 choices = m_regionChoices;
  const std::optional<QString> provisional = state().selectedRegionCode;
  // All at once; each ends within its own connect limit.
  auto measured = std::make_shared<QList<RegionInfo>>(std::move(regions));
  if (!measured->isEmpty()) {
    auto pending = std::make_shared<int>(int(measured->size()));
    auto allDone = std::make_shared<WaitGate>();
    for (qsizetype i = 0; i < measured->size(); ++i)
      m_tasks.start(measureOne(m_clock, &(*measured)[i], pending, allDone));
    co_await allDone->wait();
  }
  // A newer run (a newer list) has the last word.
  if (!self || run != m_pingRun)
    co_return;
  const QList<RegionInfo> sorted = sortedByLatency(*measured);
  update({.regions = sorted});
  if (autoSelect && choices == m_regionChoices && state().selectedRegionCode == provisional) {
    QStringList reachable = reachableCodes(sorted);
    if (!reachable.isEmpty()) {
      std::shuffle(reachable.begin(), reachable.end(), m_random);
      update({.selectedRegionCode = reachable.first()});
      qCInfo(lcVpn).noquote()
          << QStringLiteral("VPN: auto-selected random region %1").arg(reachable.first());
    }
  }
}

QCoro::Task<bool> HomeNotifier::selectRegion(QString code) {
  QPointer<HomeNotifier> self(this);
  // Not while connected, nor while a connect, disconnect or restart is under way: the key it
  // brings would not be the one that runs.
  const VpnStatus status = state().vpnStatus;
  if (status == VpnStatus::connected || status == VpnStatus::connecting ||
      status == VpnStatus::disconnecting || isBusy())
    co_return false;
  ++m_regionChoices;
  // On a fallback server the selected region is the temporary server's: picking it is still the
  // user's own choice, which ends the fallback's hold (the main key of that region, no switch
  // back over it).
  if (state().selectedRegionCode && code == *state().selectedRegionCode && !state().isOnFallback)
    co_return true;

  const std::optional<QString> oldRegion = state().selectedRegionCode;
  const std::optional<VpnKey> oldKey = state().currentKey;
  m_fallback->clearFallbackConnectionKey();
  m_fallback->forgetMainKey();
  m_fallback->stopSwitchBackTimer();
  update({.selectedRegionCode = code, .isRegionSwitching = true, .isOnFallback = false});

  try {
    const DeviceInfo info = co_await m_fingerprint.getDeviceInfo();
    if (!self)
      co_return false;
    const Json answer = co_await m_api.switchRegion(code, info.deviceId);
    if (!self)
      co_return false;
    const VpnKey key = VpnKey::fromJson(answer, m_clock.now());
    update({.currentKey = key, .isRegionSwitching = false});
    m_store.setString(keys::selectedRegion, code);
    m_store.setString(keys::cachedKeyRegion, code);
    co_await m_keyCache.save(key, code);
    if (!self)
      co_return true;
    qCInfo(lcVpn).noquote()
        << QStringLiteral("VPN: switched to region %1, key %2").arg(code).arg(key.id);
    co_return true;
  } catch (const std::exception &e) {
    qCInfo(lcVpn).noquote()
        << QStringLiteral("VPN: switch-region error: %1").arg(QString::fromUtf8(e.what()));
    if (!self)
      co_return false;
    const auto *failure = dynamic_cast<const ApiFailure *>(&e);
    HomeState s = state();
    s.selectedRegionCode = oldRegion;
    s.currentKey = oldKey;
    s.isRegionSwitching = false;
    s.errorMessage =
        failure && failure->status() == 403 ? text::subscriptionExpired : text::serverUnavailable;
    s.fallbackMessage.reset();
    setState(s);
  }
  co_return false;
}

} // namespace lirano
