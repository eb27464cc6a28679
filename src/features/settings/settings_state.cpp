/*
 * Derives new values from a settings record without changing it: a copy with some fields replaced,
 * and the routing options.
 */
#include "features/settings/settings_state.h"

namespace lirano {

SettingsState SettingsState::copyWith(Changes c) const {
  // Starts from defaults, so a field left out below would be reset by every copy. A change set to
  // false still counts as set: {.strictRoute = false} turns it off and keeps the rest.
  SettingsState s;
  s.bypassRussianDomains = c.bypassRussianDomains.value_or(bypassRussianDomains);
  s.customBypassDomains = c.customBypassDomains.value_or(customBypassDomains);
  s.blockedDomains = c.blockedDomains.value_or(blockedDomains);
  s.autoFallback = c.autoFallback.value_or(autoFallback);
  s.adBlocking = c.adBlocking.value_or(adBlocking);
  s.strictRoute = c.strictRoute.value_or(strictRoute);
  s.processTunnelMode = c.processTunnelMode.value_or(processTunnelMode);
  s.processTunnelApps = c.processTunnelApps.value_or(processTunnelApps);
  s.cascadeEnabled = c.cascadeEnabled.value_or(cascadeEnabled);
  s.cascadeCountry = c.cascadeCountry.value_or(cascadeCountry);
  return s;
}

VpnRoutingOptions SettingsState::toRoutingOptions() const {
  RoutingSettings r;
  r.bypassRussianDomains = bypassRussianDomains;
  r.customBypassDomains = customBypassDomains;
  r.blockedDomains = blockedDomains;
  r.adBlocking = adBlocking;
  r.strictRoute = strictRoute;
  r.processTunnelMode = processTunnelMode;
  r.processTunnelApps = processTunnelApps;
  // The leading :: is needed: inside the class the plain name finds this member, which takes no
  // argument.
  return ::lirano::toRoutingOptions(r);
}

} // namespace lirano
