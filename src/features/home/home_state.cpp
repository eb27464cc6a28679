/*
 * Derives each new state from a copy of the old one, where an empty change mostly means "keep",
 * and resolves the selected region code to its entry.
 */
#include "features/home/home_state.h"

namespace lirano {

HomeState HomeState::copyWith(Changes c) const {
  HomeState s = *this;
  if (c.vpnStatus)
    s.vpnStatus = *c.vpnStatus;
  if (c.currentKey)
    s.currentKey = std::move(c.currentKey);
  if (c.stats)
    s.stats = *c.stats;
  // Taken over even when empty, as is fallbackMessage below: an update that doesn't name a message
  // clears it.
  s.errorMessage = std::move(c.errorMessage);
  if (c.regions)
    s.regions = std::move(*c.regions);
  if (c.selectedRegionCode)
    s.selectedRegionCode = std::move(c.selectedRegionCode);
  if (c.isRegionSwitching)
    s.isRegionSwitching = *c.isRegionSwitching;
  if (c.deviceDisplayName)
    s.deviceDisplayName = std::move(c.deviceDisplayName);
  if (c.deviceType)
    s.deviceType = std::move(c.deviceType);
  if (c.isOnFallback)
    s.isOnFallback = *c.isOnFallback;
  s.fallbackMessage = std::move(c.fallbackMessage);
  if (c.isLoadingKey)
    s.isLoadingKey = *c.isLoadingKey;
  // An empty cascadeRelayId means "keep", so removing it needs this flag, which wins over a value
  // given alongside.
  if (c.clearCascadeRelayId)
    s.cascadeRelayId.reset();
  else if (c.cascadeRelayId)
    s.cascadeRelayId = std::move(c.cascadeRelayId);
  return s;
}

std::optional<RegionInfo> HomeState::selectedRegion() const {
  if (!selectedRegionCode || regions.isEmpty())
    return std::nullopt;
  for (const RegionInfo &r : regions)
    if (r.code == *selectedRegionCode)
      return r;
  // A code missing from the list yields the first region.
  return regions.first();
}

} // namespace lirano
