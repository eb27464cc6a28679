/*
 * Produces the texts and small decisions shown for plans, discounts and devices. planCard ranks a
 * plan against the user's own and prices it, discountBanners splits discounts already computed in
 * SubscriptionState into lines, and the device functions read the raw JSON record through text(),
 * so a missing or mistyped member leads to a fallback instead of an error. Card prices are
 * formatted by formatRubles, the same as in the order dialog.
 */
#include "features/subscription/plan_display.h"

#include "core/models/json_decode.h"
#include "features/subscription/payment_values.h"

#include <QStringList>

namespace lirano::display {

namespace {

// A text member of a device record; absent for a missing member or one of another type.
std::optional<QString> text(const Device &device, const char *key) {
  if (!device.raw.is_object())
    return std::nullopt;
  const auto it = device.raw.find(key);
  if (it == device.raw.end() || !it->is_string())
    return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString deviceCountWord(qint64 count) {
  // The sign is dropped so the remainders are not negative and -2 takes the same word as 2.
  const qint64 n = count < 0 ? -count : count;
  const qint64 mod10 = n % 10, mod100 = n % 100;
  // The last digit picks the form, except for 11 to 14: 21 gives "устройство" and 22 "устройства",
  // while 11 and 12 give "устройств".
  if (mod10 == 1 && mod100 != 11)
    return QStringLiteral("устройство");
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
    return QStringLiteral("устройства");
  return QStringLiteral("устройств");
}

QString planCardSubtitle(const Plan &plan) {
  return QStringLiteral("%1 %2 · %3 дней")
      .arg(plan.maxDevices)
      .arg(deviceCountWord(plan.maxDevices))
      .arg(plan.periodDays);
}

PlanCard planCard(const Plan &plan, const std::optional<User> &user, const QList<Plan> &plans,
                  int discountPercent, const QMap<QString, Json> &priceInfo) {
  const std::optional<QString> userPlan = user ? user->subscriptionPlan : std::nullopt;
  const int userMax = user ? user->maxDevices : 0;
  const bool onTrial = userPlan == QStringLiteral("trial");
  bool userPlanListed = false;
  // Codes such as "emergency" may have no entry in the plan list. A user on an unlisted plan is
  // not offered upgrades, as there is no listed plan to upgrade from.
  for (const Plan &p : plans)
    if (userPlan && p.code == *userPlan)
      userPlanListed = true;

  PlanCard card;
  // The order matters: the user's own plan is matched by code before device counts are compared.
  // For a listed non-trial plan with 5 devices, a 3-device plan is below the current one and a
  // 6-device plan is an upgrade. A different plan with 5 devices matches no branch and keeps the
  // role PlanCard starts with, as do the other plans for a trial user.
  if (userPlan && plan.code == *userPlan)
    card.role = PlanCardRole::current;
  else if (userPlan && !onTrial && plan.maxDevices < userMax)
    card.role = PlanCardRole::belowCurrent;
  else if (userPlanListed && !onTrial && userMax < plan.maxDevices)
    card.role = PlanCardRole::upgrade;

  card.discounted = discountPercent > 0;
  // A 300 plan at 15 % is shown as 300 * 85 / 100 = 255. Dividing by 100.0 keeps the fraction
  // until formatRubles rounds it.
  card.shownPrice = card.discounted ? plan.price * (100 - discountPercent) / 100.0 : plan.price;
  if (card.role == PlanCardRole::upgrade) {
    // The discounted price is set first so that an upgrade card has a price even before the
    // server's quote is in priceInfo. The button text below dereferences this optional and relies
    // on that.
    card.upgradePrice = card.shownPrice;
    const auto it = priceInfo.constFind(plan.code);
    if (it != priceInfo.constEnd() && it->is_object()) {
      const auto fp = it->find("final_price");
      if (fp != it->end() && fp->is_number())
        card.upgradePrice = fp->get<double>();
    }
  }
  card.priceText = formatRubles(card.shownPrice);
  if (card.discounted) {
    card.struckPriceText = formatRubles(plan.price);
    card.discountBadge = QStringLiteral("-%1%").arg(discountPercent);
  }
  card.subtitle = planCardSubtitle(plan);

  switch (card.role) {
  case PlanCardRole::current:
    card.buttonText = QStringLiteral("Продлить %1").arg(formatRubles(card.shownPrice));
    break;
  // No button text is set for a plan smaller than the current one.
  case PlanCardRole::belowCurrent:
    break;
  case PlanCardRole::upgrade:
    card.buttonText = QStringLiteral("Улучшить за %1").arg(formatRubles(*card.upgradePrice));
    break;
  case PlanCardRole::purchase:
    card.buttonText = card.discounted
                          ? QStringLiteral("Оплатить %1").arg(formatRubles(card.shownPrice))
                          : QStringLiteral("Оплатить");
    break;
  }
  return card;
}

// Trial plans get no card; the others keep their order.
QList<Plan> plansWithCards(const QList<Plan> &plans) {
  QList<Plan> out;
  for (const Plan &p : plans)
    if (!p.isTrial)
      out.append(p);
  return out;
}

DiscountBanners discountBanners(const SubscriptionState &s) {
  DiscountBanners b;
  if (s.referralDiscountPercent > 0)
    b.referral =
        s.discountSource == QStringLiteral("referrer")
            ? QStringLiteral("Постоянная скидка %1% (реферальная)").arg(s.referralDiscountPercent)
            : QStringLiteral("Скидка %1% на первую покупку (реферальная)")
                  .arg(s.referralDiscountPercent);
  if (s.promoPermanentPercent > 0)
    b.permanentPromo =
        QStringLiteral("Постоянная скидка %1% (промокод)").arg(s.promoPermanentPercent);
  if (s.promoTempPercent > 0) {
    QString line = QStringLiteral("Промокод: скидка %1%").arg(s.promoTempPercent);
    // The label with the remaining uses is added in brackets when there is one; otherwise the line
    // ends after the percentage.
    if (s.promoTempLabel && !s.promoTempLabel->isEmpty())
      line += QStringLiteral(" (%1)").arg(*s.promoTempLabel);
    b.limitedPromo = line;
  }
  const int largest =
      std::max({s.referralDiscountPercent, s.promoPermanentPercent, s.promoTempPercent});
  // The total line appears when discounts of both kinds have added up to more than the largest
  // single one. Referral 10 and limited promo 20 with a total of 30 show "Итого: 30%" and " (10%
  // реф. + 20% промо)"; a lone 20 gives no total line.
  if (s.discountPercent > largest) {
    b.total = QStringLiteral("Итого: %1%").arg(s.discountPercent);
    QStringList parts;
    if (s.referralDiscountPercent > 0)
      parts << QStringLiteral("%1% реф.").arg(s.referralDiscountPercent);
    if (s.promoPermanentPercent > 0)
      parts << QStringLiteral("%1% пост.").arg(s.promoPermanentPercent);
    if (s.promoTempPercent > 0)
      parts << QStringLiteral("%1% промо").arg(s.promoTempPercent);
    b.totalParts = QStringLiteral(" (") + parts.join(QStringLiteral(" + ")) + QStringLiteral(")");
  }
  return b;
}

QString currentPlanName(const std::optional<QString> &planCode, const QList<Plan> &plans) {
  if (!planCode)
    return QStringLiteral("—");
  // The fixed codes are tested before the list, so their wording wins even if the server lists a
  // plan under the same code. A code found nowhere is shown as it is.
  if (*planCode == QLatin1String("trial"))
    return QStringLiteral("Пробный период");
  if (*planCode == QLatin1String("emergency"))
    return QStringLiteral("Доступ 1 час");
  if (*planCode == QLatin1String("promo"))
    return QStringLiteral("Промо");
  for (const Plan &p : plans)
    if (p.code == *planCode)
      return p.name;
  return *planCode;
}

// Needs no plan list, as it uses a fixed table. Codes outside the table come back unchanged,
// "promo" and "emergency" among them, so it is not interchangeable with currentPlanName.
QString planDisplayName(const std::optional<QString> &planCode) {
  if (!planCode)
    return QStringLiteral("—");
  static const QList<std::pair<QString, QString>> names{
      {QStringLiteral("trial"), QStringLiteral("Пробный период")},
      {QStringLiteral("plan_3"), QStringLiteral("Базовый")},
      {QStringLiteral("plan_4"), QStringLiteral("Стандарт")},
      {QStringLiteral("plan_5"), QStringLiteral("Расширенный")},
      {QStringLiteral("plan_6"), QStringLiteral("Максимум")},
  };
  for (const auto &[code, name] : names)
    if (code == *planCode)
      return name;
  return *planCode;
}

QString displayDate(const QDateTime &time) {
  if (!time.isValid())
    return {};
  // A local time shows its own calendar day, while other times are converted to UTC first: 01:00
  // at offset +03:00 is 22:00 UTC, so the previous day is shown.
  const QDate date = time.timeSpec() == Qt::LocalTime ? time.date() : time.toUTC().date();
  return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString displayDate(const QString &isoText) {
  const auto time = parseIsoTimestamp(isoText.trimmed());
  // Text that does not parse gives an empty string, the same as an invalid time in the other
  // overload.
  return time ? displayDate(*time) : QString();
}

QString deviceTitle(const Device &device) {
  if (const auto custom = text(device, "custom_name"); custom && !custom->isEmpty())
    return *custom;
  // An empty custom name is passed over, but device_name is used whenever it is text, even if
  // empty.
  if (const auto name = text(device, "device_name"))
    return *name;
  return QStringLiteral("Устройство");
}

std::optional<QString> deviceSubtitle(const Device &device) {
  const auto custom = text(device, "custom_name");
  // Without a custom name the title already shows device_name, so a subtitle would repeat it.
  if (!custom || custom->isEmpty())
    return std::nullopt;
  return text(device, "device_name");
}

QString deviceIcon(const Device &device) {
  QString type = text(device, "device_type").value_or(QString());
  // These types double as icon names and are returned as they are. A missing or unknown type ends
  // as "smartphone".
  if (type == QLatin1String("tablet") || type == QLatin1String("computer") ||
      type == QLatin1String("laptop"))
    return type;
  if (type == QLatin1String("android_tv"))
    return QStringLiteral("tv");
  if (type == QLatin1String("other"))
    return QStringLiteral("devices");
  return QStringLiteral("smartphone");
}

QString deviceStatusLine(const Device &device, const std::optional<QString> &unbindingDeviceId) {
  const auto id = text(device, "device_id");
  // The check that an unbinding is running must come first: two empty optionals compare equal, so
  // a device without an id would otherwise appear to be unbinding all the time.
  if (unbindingDeviceId && id == unbindingDeviceId)
    return QStringLiteral("Отвязка...");
  return QStringLiteral("Привязано: %1")
      .arg(displayDate(text(device, "created_at").value_or(QString())));
}

QString unbindConfirmationText(const Device &device) {
  // The device is named by device_name here, also when its title shows a custom name.
  return QStringLiteral("%1 будет отключено от VPN.")
      .arg(text(device, "device_name").value_or(QStringLiteral("Устройство")));
}

int deviceLimit(const std::optional<User> &user) {
  // Without a signed-in user the limit is taken as 3, which also appears in the section title.
  return user ? user->maxDevices : 3;
}

QString devicesSectionTitle(int count, const std::optional<User> &user) {
  return QStringLiteral("Привязанные устройства (%1/%2)").arg(count).arg(deviceLimit(user));
}

bool showBindButton(const SubscriptionState &state, const std::optional<User> &user,
                    const QDateTime &now) {
  // The button needs a signed-in user with an active subscription, an unbound current device and a
  // free place: with a limit of 3, two devices allow it and three do not. `user` is tested before
  // it is dereferenced; deviceLimit accepts an empty one.
  return !state.isCurrentDeviceBound() && state.devices.size() < deviceLimit(user) && user &&
         user->isSubscriptionActive(now);
}

} // namespace lirano::display
