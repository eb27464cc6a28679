#pragma once

#include "features/devices/device_setup_controller.h"

namespace lirano {

class SessionSource;

// The set-up controller's view of the session the screens share; `session` must outlive it.
SetupSession setupSessionOf(SessionSource &session);

} // namespace lirano
