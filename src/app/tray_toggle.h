#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lirano {

class HomeNotifier;

// The tray menu's connect/disconnect: toggles with the settings of the moment and gives the
// message to show when it ended in a failure (the window may be hidden in the tray).
QCoro::Task<std::optional<QString>> toggleFromTray(HomeNotifier &home);

} // namespace lirano
