#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

namespace lirano {

// A subscription plan on sale ("/plans/list", the start-up bundle).
struct Plan {
  qint64 id = 0;
  QString code;
  QString name;
  int maxDevices = 3;
  double price = 0;
  int periodDays = 30;
  bool isTrial = false;
  std::optional<QString> description;

  static Plan fromJson(const Json &json);
  // The wire form with every key (the plan cache keeps this form).
  Json toJson() const;
};

} // namespace lirano
