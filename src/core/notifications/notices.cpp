/*
 * Supplies the fixed texts and ids of the notices, along with the date arithmetic that decides
 * when the subscription ones are due. Callers read the expiry with cachedExpiry, pass it to
 * wholeDaysUntil and choose a notice from the result.
 */
#include "core/notifications/notices.h"

#include "core/models/json_decode.h"
#include "core/util/json.h"

#include <stdexcept>

namespace lirano::notices {

Notice subscriptionEnding() {
  return {subscriptionEndingId, QStringLiteral("Подписка заканчивается"),
          QStringLiteral("Осталось 3 дня. Продлите подписку, чтобы не потерять доступ.")};
}

// Shares its id with the three-day notice, so it takes that one's place where the platform allows.
Notice subscriptionEndingTomorrow() {
  return {subscriptionEndingId, QStringLiteral("Подписка заканчивается завтра"),
          QStringLiteral("Остался 1 день. Продлите подписку, чтобы не потерять доступ.")};
}

Notice subscriptionExpired() {
  return {subscriptionExpiredId, QStringLiteral("Подписка истекла"),
          QStringLiteral("Продлите подписку для продолжения работы VPN.")};
}

Notice referralConfirmed(int discountPercent) {
  return {referralConfirmedId, QStringLiteral("Реферал подтверждён!"),
          QStringLiteral("Ваш друг оплатил подписку. Ваша скидка теперь %1%").arg(discountPercent)};
}

Notice vpnDisconnected() {
  return {vpnDisconnectedId, QStringLiteral("VPN отключён"),
          QStringLiteral("Подключение было прервано.")};
}

// Truncation makes 0 cover both sides of the expiry: 95 hours ahead gives 3, 23 hours ahead gives
// 0, 1 hour past also gives 0, and 25 hours past gives -1.
qint64 wholeDaysUntil(const QDateTime &now, const QDateTime &expiry) {
  constexpr qint64 dayUs = 24LL * 3600 * 1000 * 1000;
  const qint64 diffUs = (expiry.toMSecsSinceEpoch() - now.toMSecsSinceEpoch()) * 1000;
  return diffUs / dayUs; // integer division truncates toward zero
}

std::optional<QDateTime> cachedExpiry(const QString &cachedUser) {
  const auto json = parseJson(cachedUser);
  if (!json || !json->is_object())
    throw std::invalid_argument("cached profile is not a JSON object");
  const auto it = json->find("subscription_expires_at");
  // A profile without an expiry is a normal case and gives nullopt; only text that is no object
  // throws.
  if (it == json->end() || !it->is_string())
    return std::nullopt;
  return parseIsoTimestamp(fromStd(it->get<std::string>()));
}

} // namespace lirano::notices
