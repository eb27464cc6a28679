#pragma once

#include <QStringList>

namespace lirano {

// Per-process split tunnelling; persisted as its position (0, 1, 2).
enum class SplitTunnelMode { disabled, exclude, include };

// Stored integer -> mode, clamped into range (below 0 is disabled, above 2 is include).
SplitTunnelMode splitTunnelModeFromInt(qint64 stored);
int toInt(SplitTunnelMode mode);

// The routing choices handed to the VPN engine before a start. Lists are implicitly shared
// with whoever built the record; nobody changes them in place.
struct VpnRoutingOptions {
  bool bypassRussianDomains = true;
  QStringList customBypassDomains;
  QStringList blockedDomains;
  bool adBlocking = false;
  bool strictRoute = false;
  QStringList excludedProcesses;
  QStringList includedProcesses;

  bool operator==(const VpnRoutingOptions &) const = default;
};

// The part of the user's settings that routing depends on. The settings record fills this in
// its `toRoutingOptions()` so core/vpn does not depend on the settings feature.
struct RoutingSettings {
  bool bypassRussianDomains = true;
  QStringList customBypassDomains;
  QStringList blockedDomains;
  bool adBlocking = false;
  bool strictRoute = false;
  SplitTunnelMode processTunnelMode = SplitTunnelMode::disabled;
  QStringList processTunnelApps;
};

// The process list goes to `excludedProcesses` or `includedProcesses` by mode, never both.
VpnRoutingOptions toRoutingOptions(const RoutingSettings &settings);

} // namespace lirano
