#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

namespace lirano {

// Lenient readers of a backend answer's member: anything missing or of another type reads as
// absent, never as a failure.
bool isTrue(const Json &object, const char *key);
std::optional<QString> textMember(const Json &object, const char *key);

} // namespace lirano
