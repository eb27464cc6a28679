/*
 * Splits the single start-up answer into its parts and hands the user, each device and each plan
 * to that record's own fromJson.
 */
#include "core/models/startup_bundle.h"

#include "core/models/json_decode.h"

namespace lirano {

StartupBundle StartupBundle::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "стартовые данные");
  StartupBundle b;
  const Json *user = optObject(json, "user");
  if (!user)
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: поле \"user\" отсутствует"));
  b.user = User::fromJson(*user);
  // A missing array leaves devices as nullopt, which a caller can tell apart from an empty list;
  // plans below is simply empty in both cases.
  if (const Json *devices = optArray(json, "devices"))
    b.devices = decodeList(*devices, Device::fromJson, "devices");
  b.supportUnread = int(optInt(json, "support_unread").value_or(0));
  if (const Json *plans = optArray(json, "plans"))
    b.plans = decodeList(*plans, Plan::fromJson, "plans");
  if (const Json *referral = optObject(json, "referral"))
    b.referral = *referral;
  if (const Json *promo = optObject(json, "promo"))
    b.promo = *promo;
  b.raw = json;
  return b;
}

} // namespace lirano
