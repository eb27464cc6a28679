#include "features/cascade/cascade_state.h"

namespace lirano {

CascadeState CascadeState::copyWith(Changes c) const {
  CascadeState s;
  s.keys = c.keys ? std::move(c.keys) : keys;
  s.isLoading = c.isLoading.value_or(isLoading);
  s.error = c.clearError ? std::nullopt : (c.error ? std::move(c.error) : error);
  return s;
}

} // namespace lirano
