// The device's key as the controller uses it: the key loader's lookup for the fallback machine,
// and clearing the key.
#include "core/logging/log.h"
#include "features/home/home_notifier.h"

namespace lirano {

QCoro::Task<std::optional<VpnKey>> HomeNotifier::lookUpDeviceKey(QString deviceId,
                                                                 std::optional<QString> region) {
  return m_keys->lookUpDeviceKey(std::move(deviceId), std::move(region));
}

QCoro::Task<> HomeNotifier::clearKey() {
  QPointer<HomeNotifier> self(this);
  co_await disconnect();
  if (!self)
    co_return;
  m_fallback->clearFallbackConnectionKey();
  _stopStatsTimer();
  HomeState fresh;
  fresh.vpnStatus = VpnStatus::disconnected;
  fresh.regions = state().regions;
  fresh.selectedRegionCode = state().selectedRegionCode;
  fresh.isRegionSwitching = false;
  fresh.isOnFallback = false;
  fresh.isLoadingKey = false;
  setState(fresh);
  co_await m_keyCache.clear();
  if (!self)
    co_return;
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: key cleared");
}

} // namespace lirano
