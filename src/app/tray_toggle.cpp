/*
 * Awaits the toggle, then turns an error left in the notifier's state into the returned message,
 * unless the VPN is connected.
 */
#include "tray_toggle.h"

#include "features/home/home_notifier.h"

#include <QPointer>

namespace lirano {

QCoro::Task<std::optional<QString>> toggleFromTray(HomeNotifier &home) {
  // The notifier can be destroyed during the await, so this pointer is checked before `home` is
  // read again.
  QPointer<HomeNotifier> alive(&home);
  co_await home.toggleWithSettings();
  if (!alive)
    co_return std::nullopt;
  const HomeState &state = home.state();
  if (state.vpnStatus == VpnStatus::connected || !state.errorMessage)
    co_return std::nullopt;
  co_return std::optional<QString>(*state.errorMessage);
}

} // namespace lirano
