/*
 * Turns the raw referral answer and the signed-in user into texts the profile screen can show
 * directly. Both builders are pure functions: they start from defaults and overwrite what the
 * input provides, so a mistyped answer or an absent user still gives a complete view.
 */
#include "features/subscription/profile_state.h"

#include "features/subscription/plan_display.h"

#include <cmath>

namespace lirano {

namespace {

// A value of another type counts as missing. An empty string is returned as it is, so callers that
// want a fallback for it must test for that.
QString textOr(const Json &object, const char *key, const QString &fallback) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return fallback;
  return QString::fromStdString(it->get<std::string>());
}

double numberOr0(const Json &object, const char *key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

} // namespace

QString capitalInitial(const QString &text) {
  if (text.isEmpty())
    return {};
  // A character outside the basic plane takes two units, and taking only the first would leave
  // half a surrogate pair.
  const int width = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
  return text.left(width).toUpper();
}

ReferralView ReferralView::of(const Json &answer) {
  ReferralView v;
  // Declared before the references that may bind to it, here and in the loop, so it outlives them.
  const Json empty = Json::object();
  const Json &data = answer.is_object() ? answer : empty;
  v.code = textOr(data, "referral_code", QStringLiteral("—"));
  if (v.code.isEmpty())
    v.code = QStringLiteral("—");
  v.completedCount = int(numberOr0(data, "completed_count"));
  const double percent = numberOr0(data, "discount_percent");
  // Rounded to the nearest whole number, halves away from zero: 12.5 gives "13%" and 12.4 gives
  // "12%".
  v.discountText = QString::number(std::llround(percent)) + QLatin1Char('%');
  v.discountPositive = percent > 0;
  const auto list = data.find("referrals");
  if (list != data.end() && list->is_array()) {
    for (const Json &entry : *list) {
      // An entry that is not an object still gets a row, filled with defaults.
      const Json &e = entry.is_object() ? entry : empty;
      InvitedFriend f;
      // Read with an empty fallback, so a missing name gives no letter instead of a dash used as
      // one.
      const QString name = textOr(e, "referee_username", QString());
      f.letter = capitalInitial(name);
      f.name = textOr(e, "referee_username", QStringLiteral("—"));
      const QString status = textOr(e, "status", QStringLiteral("pending"));
      // Any other status, a missing one included, counts as waiting.
      f.active = status == QLatin1String("active") || status == QLatin1String("completed");
      f.statusText = f.active ? QStringLiteral("Активен") : QStringLiteral("Ожидание");
      v.invited.append(f);
    }
  }
  return v;
}

AccountView AccountView::of(const std::optional<User> &user, const QDateTime &now) {
  AccountView v;
  // These defaults are the whole result without a user; the name, handle and email then stay
  // empty.
  v.planName = display::planDisplayName(std::nullopt);
  v.statusText = QStringLiteral("Истекла");
  v.daysText = QStringLiteral("0 дн.");
  v.maxDevicesText = QStringLiteral("0");
  v.expiresText = QStringLiteral("—");
  v.avatarLetter = QStringLiteral("?");
  if (!user)
    return v;
  const User &u = *user;
  if (!u.name.isEmpty())
    v.avatarLetter = capitalInitial(u.name);
  else if (!u.username.isEmpty())
    v.avatarLetter = capitalInitial(u.username);
  v.displayName = u.name.isEmpty() ? u.username : u.name;
  v.handle = u.username.isEmpty() ? QString() : QLatin1Char('@') + u.username;
  v.email = u.email;
  // A non-empty tariff name on the user record wins over the name derived from the plan code.
  v.planName = u.tarifName && !u.tarifName->isEmpty()
                   ? *u.tarifName
                   : display::planDisplayName(u.subscriptionPlan);
  // The same moment is used here and for the days text, so the two cannot fall on different sides
  // of the expiry.
  v.subscriptionActive = u.isSubscriptionActive(now);
  v.statusText = v.subscriptionActive ? QStringLiteral("Активна") : QStringLiteral("Истекла");
  v.daysText = u.daysDisplay(now);
  v.maxDevicesText = QString::number(u.maxDevices);
  if (u.subscriptionExpiresAt && u.subscriptionExpiresAt->isValid())
    v.expiresText = display::displayDate(*u.subscriptionExpiresAt);
  return v;
}

} // namespace lirano
