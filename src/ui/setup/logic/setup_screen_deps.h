#pragma once

#include "features/devices/device_setup_controller.h"

namespace lirano {

// What the set-up screen works with: the parts of the controller it makes for itself.
struct SetupScreenDeps {
  DeviceSetupDeps controller;
};

} // namespace lirano
