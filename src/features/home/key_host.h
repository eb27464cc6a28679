#pragma once

// The connection controller as the key loader sees it: the state it reads and fills in (the
// key, the device's name, the region the key belongs to), and whether the controller still
// serves (a retry starts only then).

#include "features/home/home_state.h"

namespace lirano {

class KeyHost {
public:
  virtual ~KeyHost() = default;

  virtual const HomeState &homeState() const = 0;
  virtual void applyChanges(HomeState::Changes changes) = 0;
  // The controller was disposed: nothing new starts.
  virtual bool disposed() const = 0;
};

} // namespace lirano
