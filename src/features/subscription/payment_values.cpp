/*
 * Computes the figures and texts of the order dialog and the links that open the payment bot.
 * PriceQuote::from reads the server's price answer, the predicates classify it as discounted,
 * upgrade or renewal, and orderSummary collects the results so the dialog works from one fixed
 * set. The link builders receive their parameter from paymentStartParameter and encode it.
 */
#include "features/subscription/payment_values.h"

#include <cmath>

namespace lirano {

namespace {

// A number sent as text counts as absent, so the caller's fallback applies.
std::optional<double> number(const Json &answer, const char *key) {
  if (!answer.is_object())
    return std::nullopt;
  const auto it = answer.find(key);
  if (it == answer.end() || !it->is_number())
    return std::nullopt;
  return it->get<double>();
}

QByteArray encoded(const QString &value) {
  return QUrl::toPercentEncoding(value);
}

} // namespace

PriceQuote PriceQuote::from(const Json &answer, const Plan &plan) {
  PriceQuote q;
  // When the answer is unusable both prices become the plan's own, and equal prices mean no
  // discount.
  q.finalPrice = number(answer, "final_price").value_or(plan.price);
  q.listPrice = number(answer, "original_price").value_or(plan.price);
  if (answer.is_object()) {
    const auto it = answer.find("is_upgrade");
    q.isUpgrade = it != answer.end() && it->is_boolean() && it->get<bool>();
  }
  // There is no fallback here: an absent value tells upgradeHasDiscount that there is nothing to
  // compare with.
  q.upgradeFullPrice = number(answer, "upgrade_price_no_discount");
  return q;
}

bool hasDiscount(const PriceQuote &quote) {
  return quote.finalPrice < quote.listPrice && !quote.isUpgrade;
}

bool upgradeHasDiscount(const PriceQuote &quote) {
  return quote.isUpgrade && quote.upgradeFullPrice && quote.finalPrice < *quote.upgradeFullPrice;
}

bool isRenewal(const PriceQuote &quote, const Plan &plan, const std::optional<User> &user,
               const QDateTime &now) {
  // Buying the same plan after it has expired is a purchase, not a renewal, so no leftover days
  // are added.
  return !quote.isUpgrade && user && user->subscriptionPlan == plan.code &&
         user->isSubscriptionActive(now);
}

int totalDays(const PriceQuote &quote, const Plan &plan, const std::optional<User> &user,
              const QDateTime &now) {
  // An upgrade with 12 days left covers 30 days, one with 45 left covers 45. Renewing a 30-day
  // plan with 12 days left gives 42.
  if (quote.isUpgrade)
    return user ? std::max(user->daysRemaining(now), 30) : 30;
  if (isRenewal(quote, plan, user, now))
    return user->daysRemaining(now) + plan.periodDays;
  return plan.periodDays;
}

QString orderTitle(const PriceQuote &quote, bool renewal, const Plan &plan) {
  if (quote.isUpgrade)
    return QStringLiteral("Улучшение подписки");
  if (renewal)
    return QStringLiteral("Продление: %1").arg(plan.name);
  return QStringLiteral("Покупка: %1").arg(plan.name);
}

QString formatRubles(double amount) {
  const double whole = std::round(amount);
  // Rounding -0.4 gives negative zero, which would print with a minus sign; it compares equal to 0
  // and is replaced by a plain 0.0.
  return QString::number(whole == 0 ? 0.0 : whole, 'f', 0) + QStringLiteral("₽");
}

QList<PriceLine> priceLines(const PriceQuote &quote) {
  using S = PriceLine::Style;
  if (hasDiscount(quote))
    return {{QStringLiteral("Цена: %1").arg(formatRubles(quote.listPrice)), S::struck},
            {QStringLiteral("Со скидкой: %1").arg(formatRubles(quote.finalPrice)), S::discounted}};
  // For an upgrade the struck price is the full upgrade price, not the list price: full 500 and
  // final 400 show 500 struck and 400 as discounted.
  if (quote.isUpgrade && upgradeHasDiscount(quote))
    return {{QStringLiteral("Доплата: %1").arg(formatRubles(*quote.upgradeFullPrice)), S::struck},
            {QStringLiteral("Со скидкой: %1").arg(formatRubles(quote.finalPrice)), S::discounted}};
  if (quote.isUpgrade)
    return {{QStringLiteral("Доплата за улучшение: %1").arg(formatRubles(quote.finalPrice)),
             S::accent}};
  return {{QStringLiteral("Стоимость: %1").arg(formatRubles(quote.finalPrice)), S::plain}};
}

OrderSummary orderSummary(const PriceQuote &quote, const Plan &plan,
                          const std::optional<User> &user, const QDateTime &now) {
  OrderSummary s;
  s.quote = quote;
  s.hasDiscount = hasDiscount(quote);
  s.upgradeHasDiscount = upgradeHasDiscount(quote);
  s.isRenewal = isRenewal(quote, plan, user, now);
  s.totalDays = totalDays(quote, plan, user, now);
  // The title depends on isRenewal, so that field has to be filled first.
  s.title = orderTitle(quote, s.isRenewal, plan);
  s.planLine = QStringLiteral("%1 устройств · %2 дней").arg(plan.maxDevices).arg(plan.periodDays);
  s.totalLine = QStringLiteral("Итого: %1 дн. · %2 устр.").arg(s.totalDays).arg(plan.maxDevices);
  s.priceLines = priceLines(quote);
  return s;
}

QString paymentStartParameter(const Plan &plan, const std::optional<User> &user) {
  // The two-argument arg() replaces both places in one pass, so a percent sign in the plan code is
  // not taken for a placeholder. User id 42 ends the text with "_42".
  return QStringLiteral("pay_%1_%2").arg(plan.code, user ? QString::number(user->id) : QString());
}

QUrl paymentAppLink(const QString &botName, const QString &startParameter) {
  // Encoding keeps an `&` or `=` inside a value from splitting the query. The encoded text is
  // ASCII, so the Latin-1 conversion loses nothing.
  const QByteArray text =
      "tg://resolve?domain=" + encoded(botName) + "&start=" + encoded(startParameter);
  return QUrl(QString::fromLatin1(text), QUrl::StrictMode);
}

QUrl paymentWebLink(const QString &webHost, const QString &botName, const QString &startParameter) {
  // Surrounding spaces and trailing slashes are removed so that exactly one slash separates host
  // and bot.
  QString host = webHost.trimmed();
  while (host.endsWith(QLatin1Char('/')))
    host.chop(1);
  if (!host.contains(QLatin1String("://")))
    host.prepend(QStringLiteral("https://"));
  // The host is inserted unencoded and may hold non-ASCII characters, hence UTF-8 here instead of
  // Latin-1.
  const QByteArray text =
      host.toUtf8() + '/' + encoded(botName) + "?start=" + encoded(startParameter);
  return QUrl(QString::fromUtf8(text), QUrl::StrictMode);
}

} // namespace lirano
