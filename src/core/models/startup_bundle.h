#pragma once

#include "core/models/device.h"
#include "core/models/plan.h"
#include "core/models/user.h"

#include <QList>

#include <optional>

namespace lirano {

// Answer of "/app/startup": everything the main screen needs at once.
struct StartupBundle {
  User user;
  std::optional<QList<Device>> devices; // absent when the backend left it out
  int supportUnread = 0;
  QList<Plan> plans;
  Json referral = Json::object(); // same shape as "/referrals/my"
  Json promo = Json::object();    // same shape as "/promo-codes/my"
  Json raw;

  static StartupBundle fromJson(const Json &json);
};

} // namespace lirano
