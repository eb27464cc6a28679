#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

namespace lirano {

// A region the user can pick ("/regions/list").
struct RegionInfo {
  QString name;
  QString code;
  QString flagEmoji;
  std::optional<QString> pingHost; // "host" or "host:port"
  // Not on the wire: measured latency in milliseconds; absent until measured, -1 on failure.
  std::optional<int> pingMs;
  Json raw;

  static RegionInfo fromJson(const Json &json);
};

} // namespace lirano
