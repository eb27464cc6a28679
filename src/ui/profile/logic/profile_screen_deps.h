#pragma once

#include "features/subscription/profile_notifier.h"

namespace lirano {

// What the profile screen works with: the parts of the controller it makes for itself (an
// empty clipboard writer is filled in by the screen).
struct ProfileScreenDeps {
  ProfileDeps controller;
};

} // namespace lirano
