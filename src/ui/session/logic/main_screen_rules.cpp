#include "ui/session/logic/main_screen_rules.h"

namespace lirano {

bool applyStartupData(const std::optional<Json> &bundle, const StartupHandOff &handOff) {
  if (!bundle)
    return false;
  int unread = 0;
  if (bundle->is_object() && bundle->contains("support_unread") &&
      (*bundle)["support_unread"].is_number_integer())
    unread = (*bundle)["support_unread"].get<int>();
  if (handOff.setSupportUnread)
    handOff.setSupportUnread(unread);
  if (handOff.loadSubscriptionFromStartup)
    handOff.loadSubscriptionFromStartup(*bundle);
  return true;
}

ForegroundActions foregroundActions(bool vpnConnected) {
  return {true, !vpnConnected, !vpnConnected};
}

} // namespace lirano
