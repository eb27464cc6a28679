#pragma once

#include "core/models/region_info.h"
#include "core/models/vpn_key.h"
#include "core/vpn/vpn_state.h"

#include <QList>
#include <QString>

#include <optional>

namespace lirano {

// Fields to replace; an absent one keeps its value. Two exceptions: `errorMessage` and
// `fallbackMessage` are replaced on every copy (absent clears them), and
// `clearCascadeRelayId` drops the relay whatever `cascadeRelayId` says. So `currentKey` can
// never be cleared by a copy; only a new record removes it.
struct HomeStateChanges {
  std::optional<VpnStatus> vpnStatus{};
  std::optional<VpnKey> currentKey{};
  std::optional<VpnStats> stats{};
  std::optional<QString> errorMessage{};
  std::optional<QList<RegionInfo>> regions{};
  std::optional<QString> selectedRegionCode{};
  std::optional<bool> isRegionSwitching{};
  std::optional<QString> deviceDisplayName{};
  std::optional<QString> deviceType{};
  std::optional<bool> isOnFallback{};
  std::optional<QString> fallbackMessage{};
  std::optional<bool> isLoadingKey{};
  std::optional<QString> cascadeRelayId{};
  bool clearCascadeRelayId = false;
};

// The connection controller's record: what the home screen shows. Replaced whole on every change.
struct HomeState {
  VpnStatus vpnStatus = VpnStatus::disconnected;
  std::optional<VpnKey> currentKey; // the key in use or to be used
  VpnStats stats;
  std::optional<QString> errorMessage; // shown on the home screen
  QList<RegionInfo> regions;
  std::optional<QString> selectedRegionCode; // a region code, "auto" or none
  bool isRegionSwitching = false;
  std::optional<QString> deviceDisplayName;
  std::optional<QString> deviceType;
  bool isOnFallback = false; // connected (or connecting) to a temporary server
  std::optional<QString> fallbackMessage;
  bool isLoadingKey = true; // no key load has finished since start-up
  std::optional<QString> cascadeRelayId;

  using Changes = HomeStateChanges;
  HomeState copyWith(Changes changes = {}) const;

  // None without a chosen code or without regions; else the region with that code, or the
  // first region when none has it.
  std::optional<RegionInfo> selectedRegion() const;
};

} // namespace lirano
