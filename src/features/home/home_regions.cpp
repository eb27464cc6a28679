// The region switch: the key of the chosen region.
#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/util/device_fingerprint.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"

namespace lirano {

using namespace home;

QCoro::Task<bool> HomeNotifier::selectRegion(QString code) {
  QPointer<HomeNotifier> self(this);
  // Not while connected, nor while a connect, disconnect or restart is under way: the key it
  // brings would not be the one that runs.
  const VpnStatus status = state().vpnStatus;
  if (status == VpnStatus::connected || status == VpnStatus::connecting ||
      status == VpnStatus::disconnecting || isBusy())
    co_return false;
  m_regions->noteChoice();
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
