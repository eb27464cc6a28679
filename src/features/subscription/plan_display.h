#pragma once

#include "core/models/device.h"
#include "core/models/plan.h"
#include "core/models/user.h"
#include "core/util/json.h"
#include "features/common/failure_texts.h" // isDeviceLimitDetail, with the binding texts
#include "features/subscription/subscription_state.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The texts and decisions the subscription and device set-up screens show, computed here so
// that QML only displays them.
namespace lirano::display {

// Russian count rule: "устройство" (1, 21, ...), "устройства" (2-4, 22-24, ...), else
// "устройств" (5-20, 11-14, 25, ...).
QString deviceCountWord(qint64 count);
// "{max_devices} {word} · {period_days} дней"
QString planCardSubtitle(const Plan &plan);

// Where a plan stands relative to the user's own.
enum class PlanCardRole {
  current,      // the user's plan: "Текущий", renew
  belowCurrent, // fewer devices than the user has: no button
  upgrade,      // more devices than the user's listed paid plan
  purchase,     // anything else: pay
};

struct PlanCard {
  PlanCardRole role = PlanCardRole::purchase;
  bool discounted = false;
  double shownPrice = 0;              // the price after `discountPercent`
  std::optional<double> upgradePrice; // upgrades only: the server's price, else the shown one
  QString priceText;                  // large: shown price when discounted, else the price
  QString struckPriceText;            // the plan's price, struck through (discounted only)
  QString discountBadge;              // "-{discountPercent}%" (discounted only)
  std::optional<QString> buttonText;  // none below the current plan
  QString subtitle;
  bool operator==(const PlanCard &) const = default;
};

// `user` is the signed-in user, `plans` the plans on sale, `priceInfo` the server's prices.
PlanCard planCard(const Plan &plan, const std::optional<User> &user, const QList<Plan> &plans,
                  int discountPercent, const QMap<QString, Json> &priceInfo);

// The plans that get a card: every plan but the trial, in order.
QList<Plan> plansWithCards(const QList<Plan> &plans);

// The discount banners, each present only when its value is above 0.
struct DiscountBanners {
  std::optional<QString> referral;
  std::optional<QString> permanentPromo;
  std::optional<QString> limitedPromo;
  std::optional<QString> total; // "Итого: {discountPercent}%", above the largest part only
  QString totalParts; // " (5% реф. + 10% пост. + 7% промо)", smaller and faded
  bool operator==(const DiscountBanners &) const = default;
};
DiscountBanners discountBanners(const SubscriptionState &state);

// Name of the user's current plan: fixed names for "trial", "emergency" and "promo", "—"
// without a plan, else the listed plan's name, else the code.
QString currentPlanName(const std::optional<QString> &planCode, const QList<Plan> &plans);
// The set-up and profile screens' plan names: "Пробный период", "Базовый", "Стандарт",
// "Расширенный", "Максимум"; "—" without a plan; any other code as it is.
QString planDisplayName(const std::optional<QString> &planCode);

// day.month.year, day and month padded ("05.03.2026"). A time with a zone or "Z" is shown in
// UTC, one without in local time; text that is not a date gives empty text.
QString displayDate(const QString &isoText);
QString displayDate(const QDateTime &time);

// Device cards.
// custom_name when not empty, else device_name, else "Устройство".
QString deviceTitle(const Device &device);
// device_name as a small line under a custom name; none otherwise.
std::optional<QString> deviceSubtitle(const Device &device);
// Icon name by device_type: tablet, computer, laptop, tv, devices; smartphone otherwise.
QString deviceIcon(const Device &device);
// "Отвязка..." while this device is being unbound, else "Привязано: {date}".
QString deviceStatusLine(const Device &device, const std::optional<QString> &unbindingDeviceId);
// "{device_name} будет отключено от VPN." ("Устройство" without a name).
QString unbindConfirmationText(const Device &device);
// The account's device limit: the user's max_devices, 3 without a user.
int deviceLimit(const std::optional<User> &user);
// "Привязанные устройства ({count}/{limit})"
QString devicesSectionTitle(int count, const std::optional<User> &user);
// The bind button: this computer unbound, a free slot, a signed-in user, an active subscription.
bool showBindButton(const SubscriptionState &state, const std::optional<User> &user,
                    const QDateTime &now);

} // namespace lirano::display
