/*
 * Reads a subscription plan from server JSON and writes it back out under the same keys.
 */
#include "core/models/plan.h"

#include "core/models/json_decode.h"

namespace lirano {

Plan Plan::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "тариф");
  Plan p;
  p.id = reqInt(json, "id");
  p.code = reqString(json, "code");
  p.name = reqString(json, "name");
  // A missing limit gives 3 devices and a missing period below gives 30 days, the same values a
  // default-constructed Plan holds.
  p.maxDevices = int(optInt(json, "max_devices").value_or(3));
  p.price = reqNumber(json, "price");
  p.periodDays = int(optInt(json, "period_days").value_or(30));
  p.isTrial = optBool(json, "is_trial").value_or(false);
  p.description = optString(json, "description");
  return p;
}

Json Plan::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["code"] = code.toStdString();
  j["name"] = name.toStdString();
  j["max_devices"] = maxDevices;
  j["price"] = price;
  j["period_days"] = periodDays;
  j["is_trial"] = isTrial;
  j["description"] = description ? Json(description->toStdString()) : Json(nullptr);
  return j;
}

} // namespace lirano
