/*
 * Decodes the user's profile and derives the subscription figures from it. The day counts build on
 * each other: daysRemaining gives the total, actualFreeDays the free part, paidDaysRemaining the
 * rest, and daysDisplay words them.
 */
#include "core/models/user.h"

#include "core/models/json_decode.h"

#include <algorithm>

namespace lirano {

User User::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "пользователь");
  User u;
  u.id = reqInt(json, "id");
  u.username = reqString(json, "username");
  u.name = optString(json, "name").value_or(QString());
  u.email = reqString(json, "email");
  optBool(json, "is_active"); // type-checked only
  u.isSuperuser = optBool(json, "is_superuser").value_or(false);
  u.subscriptionPlan = optString(json, "subscription_plan");
  u.subscriptionExpiresAt = optTime(json, "subscription_expires_at");
  u.maxDevices = int(optInt(json, "max_devices").value_or(3));
  optBool(json, "email_verified"); // type-checked only
  u.tarifName = optString(json, "tarif_name");
  u.freeDaysRemaining = int(optInt(json, "free_days_remaining").value_or(0));
  u.raw = json;
  return u;
}

// No expiry date means not active, and so does an expiry equal to now.
bool User::isSubscriptionActive(const QDateTime &now) const {
  return subscriptionExpiresAt && *subscriptionExpiresAt > now;
}

int User::daysRemaining(const QDateTime &now) const {
  if (!isSubscriptionActive(now))
    return 0;
  // Under one whole hour counts as nothing left; otherwise any part of a day counts as a day
  // (24 h 30 min is 2 days, 23 h is 1).
  const qint64 ms = now.msecsTo(*subscriptionExpiresAt);
  // With 59 minutes left this returns 0 although isSubscriptionActive is still true.
  if (ms / (qint64{3600} * 1000) == 0)
    return 0;
  constexpr qint64 day = 24LL * 3600 * 1000;
  return int((ms + day - 1) / day);
}

// Free days cannot exceed the time left: 5 free days with 2 days remaining count as 2.
int User::actualFreeDays(const QDateTime &now) const {
  return std::min(daysRemaining(now), freeDaysRemaining);
}

// With 10 days left and 3 of them free, 7 are paid; the clamp keeps a negative free count from
// pushing the result above the total.
int User::paidDaysRemaining(const QDateTime &now) const {
  const int days = daysRemaining(now);
  return std::clamp(days - actualFreeDays(now), 0, days);
}

QString User::daysDisplay(const QDateTime &now) const {
  const int free = actualFreeDays(now);
  const int paid = paidDaysRemaining(now);
  if (free >= 1 && paid >= 1)
    return QStringLiteral("%1 + %2 беспл. дн.").arg(paid).arg(free);
  if (free < 1)
    return QStringLiteral("%1 дн.").arg(daysRemaining(now));
  return QStringLiteral("%1 беспл. дн.").arg(free);
}

} // namespace lirano
