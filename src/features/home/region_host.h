#pragma once

// The connection controller as the region catalogue sees it: the state whose region list and
// choice the catalogue fills in.

#include "features/home/home_state.h"

namespace lirano {

class RegionHost {
public:
  virtual ~RegionHost() = default;

  virtual const HomeState &homeState() const = 0;
  virtual void applyChanges(HomeState::Changes changes) = 0;
};

} // namespace lirano
