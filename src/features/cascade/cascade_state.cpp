#include "features/cascade/cascade_state.h"

namespace lirano {

// Builds the next state from this one, replacing just the fields given; this state itself stays
// unchanged.
CascadeState CascadeState::copyWith(Changes c) const {
  CascadeState s;
  s.keys = c.keys ? std::move(c.keys) : std::optional<CascadeKeys>(keys);
  s.isLoading = c.isLoading.value_or(isLoading);
  s.error =
      c.clearError ? std::nullopt : (c.error ? std::move(c.error) : std::optional<QString>(error));
  return s;
}

} // namespace lirano
