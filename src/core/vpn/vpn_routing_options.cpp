/*
 * Maps the stored integer to a split mode and back, and copies the routing settings into the
 * record the engine takes, placing the single process list by mode.
 */
#include "core/vpn/vpn_routing_options.h"

namespace lirano {

SplitTunnelMode splitTunnelModeFromInt(qint64 stored) {
  if (stored <= 0)
    return SplitTunnelMode::disabled;
  if (stored == 1)
    return SplitTunnelMode::exclude;
  return SplitTunnelMode::include;
}

int toInt(SplitTunnelMode mode) {
  return static_cast<int>(mode);
}

VpnRoutingOptions toRoutingOptions(const RoutingSettings &s) {
  VpnRoutingOptions o;
  o.bypassRussianDomains = s.bypassRussianDomains;
  o.customBypassDomains = s.customBypassDomains;
  o.blockedDomains = s.blockedDomains;
  o.adBlocking = s.adBlocking;
  o.strictRoute = s.strictRoute;
  // With disabled neither branch runs: both lists stay empty even if processTunnelApps has
  // entries.
  if (s.processTunnelMode == SplitTunnelMode::exclude)
    o.excludedProcesses = s.processTunnelApps;
  else if (s.processTunnelMode == SplitTunnelMode::include)
    o.includedProcesses = s.processTunnelApps;
  return o;
}

} // namespace lirano
