#pragma once

#include "core/models/plan.h"
#include "core/models/user.h"
#include "core/util/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace lirano {

// This user's price of one plan ("/payments/calculate-price"), with the plan's own price
// standing in for missing numbers.
struct PriceQuote {
  double finalPrice = 0;
  double listPrice = 0;
  bool isUpgrade = false;                 // only when the answer says exactly true
  std::optional<double> upgradeFullPrice; // upgrade price before discounts

  static PriceQuote from(const Json &answer, const Plan &plan);
};

// Has a discount: final below list price, and not an upgrade.
bool hasDiscount(const PriceQuote &quote);
// An upgrade whose full price is known and above the final price.
bool upgradeHasDiscount(const PriceQuote &quote);
// Not an upgrade, and the signed-in user's running subscription is this plan.
bool isRenewal(const PriceQuote &quote, const Plan &plan, const std::optional<User> &user,
               const QDateTime &now);
// Days the purchase covers: an upgrade max(days left, 30); a renewal days left + the period;
// otherwise the period.
int totalDays(const PriceQuote &quote, const Plan &plan, const std::optional<User> &user,
              const QDateTime &now);
// "Улучшение подписки", "Продление: {name}" or "Покупка: {name}".
QString orderTitle(const PriceQuote &quote, bool renewal, const Plan &plan);

// Whole rubles: "300₽" (no decimal places; halves round away from zero).
QString formatRubles(double amount);

// One line of the order dialog's price block.
struct PriceLine {
  enum class Style {
    plain,      // "Стоимость: ..."
    struck,     // struck through and faded
    discounted, // green
    accent,     // the accent blue
  };
  QString text;
  Style style = Style::plain;
  bool operator==(const PriceLine &) const = default;
};
QList<PriceLine> priceLines(const PriceQuote &quote);

// Everything the order dialog shows, fixed once the quote has arrived.
struct OrderSummary {
  PriceQuote quote;
  bool hasDiscount = false;
  bool upgradeHasDiscount = false;
  bool isRenewal = false;
  int totalDays = 0;
  QString title;
  QString planLine;  // "{max_devices} устройств · {period_days} дней"
  QString totalLine; // "Итого: {total days} дн. · {max_devices} устр."
  QList<PriceLine> priceLines;
};
OrderSummary orderSummary(const PriceQuote &quote, const Plan &plan,
                          const std::optional<User> &user, const QDateTime &now);

// "pay_{plan code}_{user id}"; the id part is empty without a signed-in user.
QString paymentStartParameter(const Plan &plan, const std::optional<User> &user);
// tg://resolve?domain={bot}&start={parameter}
QUrl paymentAppLink(const QString &botName, const QString &startParameter);
// {web host}/{bot}?start={parameter}; https is assumed when the host has no scheme.
QUrl paymentWebLink(const QString &webHost, const QString &botName, const QString &startParameter);

} // namespace lirano
