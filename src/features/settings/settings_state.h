#pragma once

#include "core/vpn/vpn_routing_options.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lirano {

// Arguments of SettingsState::copyWith: one per field, kept when not given.
struct SettingsStateChanges {
  std::optional<bool> bypassRussianDomains = std::nullopt;
  std::optional<QStringList> customBypassDomains = std::nullopt;
  std::optional<QStringList> blockedDomains = std::nullopt;
  std::optional<bool> autoFallback = std::nullopt;
  std::optional<bool> adBlocking = std::nullopt;
  std::optional<bool> strictRoute = std::nullopt;
  std::optional<SplitTunnelMode> processTunnelMode = std::nullopt;
  std::optional<QStringList> processTunnelApps = std::nullopt;
  std::optional<bool> cascadeEnabled = std::nullopt;
  std::optional<QString> cascadeCountry = std::nullopt;
};

// The user's routing choices. The defaults are also the values of absent preference keys.
// Lists are never changed in place: a change builds a new list and a new record.
struct SettingsState {
  bool bypassRussianDomains = true;
  QStringList customBypassDomains;
  QStringList blockedDomains;
  bool autoFallback = true;
  bool adBlocking = false;
  bool strictRoute = false;
  SplitTunnelMode processTunnelMode = SplitTunnelMode::disabled;
  QStringList processTunnelApps;
  bool cascadeEnabled = true;
  QString cascadeCountry = QStringLiteral("auto");

  using Changes = SettingsStateChanges;
  SettingsState copyWith(Changes changes = {}) const;

  // The routing options handed to the VPN engine before a start.
  VpnRoutingOptions toRoutingOptions() const;

  bool operator==(const SettingsState &) const = default;
};

} // namespace lirano
