#include "core/vpn/saved_routing_settings.h"

#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"

namespace lirano {

RoutingSettings savedRoutingSettings(const PreferenceStore &store) {
  const RoutingSettings d;
  RoutingSettings s;
  s.bypassRussianDomains = store.getBool(keys::bypassRu).value_or(d.bypassRussianDomains);
  s.customBypassDomains = store.getStringList(keys::bypassDomains).value_or(d.customBypassDomains);
  s.blockedDomains = store.getStringList(keys::blockedDomains).value_or(d.blockedDomains);
  s.adBlocking = store.getBool(keys::adBlocking).value_or(d.adBlocking);
  s.strictRoute = store.getBool(keys::strictRoute).value_or(d.strictRoute);
  s.processTunnelMode = splitTunnelModeFromInt(
      store.getInt(keys::processTunnelMode).value_or(toInt(d.processTunnelMode)));
  s.processTunnelApps = store.getStringList(keys::processTunnelApps).value_or(d.processTunnelApps);
  return s;
}

} // namespace lirano
