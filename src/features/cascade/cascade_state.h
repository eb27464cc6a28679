#pragma once

#include "features/cascade/cascade_keys.h"

#include <QString>

#include <optional>

namespace lirano {

// Arguments of CascadeState::copyWith; `clearError` wins over `error`.
struct CascadeStateChanges {
  std::optional<CascadeKeys> keys = std::nullopt;
  std::optional<bool> isLoading = std::nullopt;
  std::optional<QString> error = std::nullopt;
  bool clearError = false;
};

struct CascadeState {
  std::optional<CascadeKeys> keys; // the current key set
  bool isLoading = false;          // a fetch from the backend is under way
  std::optional<QString> error;    // text of the last failed fetch

  using Changes = CascadeStateChanges;
  // Not given: kept. `keys` cannot be dropped through a copy.
  CascadeState copyWith(Changes changes = {}) const;
  bool operator==(const CascadeState &) const = default;
};

} // namespace lirano
