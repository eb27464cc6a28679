#pragma once

#include "core/util/json.h"

#include <functional>
#include <optional>

namespace lirano {

// Where the backend's start-up bundle goes once the main screen exists.
struct StartupHandOff {
  std::function<void(int)> setSupportUnread;
  std::function<void(const Json &)> loadSubscriptionFromStartup;
};

// _applyStartupData: nothing without a bundle (a sign-in during this run keeps none); otherwise
// the support unread count ("support_unread", 0 when absent or not a number), then the whole
// bundle to the subscription controller. False when there was no bundle.
bool applyStartupData(const std::optional<Json> &bundle, const StartupHandOff &handOff);

// Back in the foreground: the primary endpoint is always probed; profile and subscription are
// refreshed only while the VPN is not connected.
struct ForegroundActions {
  bool restorePrimary = true;
  bool refreshProfile = false;
  bool loadSubscription = false;
};
ForegroundActions foregroundActions(bool vpnConnected);

} // namespace lirano
