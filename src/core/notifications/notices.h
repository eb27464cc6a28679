#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// One desktop notice: its id (a notice with the same id replaces the earlier one) and texts.
struct Notice {
  int id = 0;
  QString title;
  QString body;
  bool operator==(const Notice &) const = default;
};

namespace notices {

inline constexpr int subscriptionEndingId = 100;
inline constexpr int subscriptionExpiredId = 101;
inline constexpr int referralConfirmedId = 102;
inline constexpr int vpnDisconnectedId = 103;

Notice subscriptionEnding();         // 100, three days left
Notice subscriptionEndingTomorrow(); // 100, one day left (background check only)
Notice subscriptionExpired();        // 101, less than a whole day left
Notice referralConfirmed(int discountPercent);
Notice vpnDisconnected();

// Whole days from `now` to `expiry`, fractions dropped toward zero (negative once past).
qint64 wholeDaysUntil(const QDateTime &now, const QDateTime &expiry);

// "subscription_expires_at" of the profile copy kept for the reminders; nullopt when the text is
// absent, null, not a string or not a date-time. Throws std::invalid_argument when `cachedUser`
// is not a JSON object.
std::optional<QDateTime> cachedExpiry(const QString &cachedUser);

} // namespace notices
} // namespace lirano
