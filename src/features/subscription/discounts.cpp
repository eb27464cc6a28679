/*
 * Turns the referral and promo answers into one total discount and the parts it was made from.
 * computeDiscounts decodes the referral first, then scans the promo usages for the largest
 * permanent and the largest limited entry, and lets each compete with the referral discount of its
 * own kind. The numbers pass through summaryInt, so missing, fractional and null values follow one
 * rule.
 */
#include "features/subscription/discounts.h"

#include "core/models/json_decode.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace lirano {

namespace {

// Null reads the same as missing. The pointer refers into `object`, so it must not outlive it.
const Json *member(const Json &object, const char *key) {
  if (!object.is_object())
    return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return nullptr;
  return &*it;
}

DecodeError typeError(const char *key, const char *expected) {
  return DecodeError(QStringLiteral("Некорректный ответ сервера: поле %1 не является %2")
                         .arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

} // namespace

int summaryInt(const Json &object, const char *key) {
  const Json *v = member(object, key);
  if (!v)
    return 0;
  if (v->is_number_integer())
    return int(std::clamp<qint64>(v->get<qint64>(), INT_MIN, INT_MAX));
  if (v->is_number_unsigned())
    return int(std::min<quint64>(v->get<quint64>(), INT_MAX));
  if (v->is_number_float()) {
    // trunc leaves NaN and infinity unchanged, so the check after it still catches them. Clamping
    // comes before the cast because converting an out-of-range double to int is undefined. 12.9
    // gives 12 and -12.9 gives -12.
    const double d = std::trunc(v->get<double>());
    if (!std::isfinite(d))
      throw typeError(key, "числом");
    return int(std::clamp(d, double(INT_MIN), double(INT_MAX)));
  }
  throw typeError(key, "числом");
}

ReferralSummary ReferralSummary::fromJson(const Json &referral) {
  if (!referral.is_object())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: реферальная сводка"));
  ReferralSummary r;
  r.discountPercent = summaryInt(referral, "discount_percent");
  r.completedCount = summaryInt(referral, "completed_count");
  if (const Json *s = member(referral, "discount_source")) {
    if (!s->is_string())
      throw typeError("discount_source", "строкой");
    r.discountSource = QString::fromStdString(s->get<std::string>());
  }
  return r;
}

QString promoUsesLabel(int usesRemaining) {
  if (usesRemaining == 1)
    return QStringLiteral("на 1 покупку");
  return QStringLiteral("на %1 покупок").arg(usesRemaining);
}

bool referralNoticeDue(int previousCount, int completedCount) {
  return previousCount > 0 && previousCount < completedCount;
}

int referrerDiscountFor(int completedCount) {
  // The product is 64-bit so that a large count cannot overflow before the cap applies: 4 friends
  // give 12, 5 or more give 15.
  return int(std::min<qint64>(3LL * completedCount, 15));
}

DiscountSummary computeDiscounts(const Json &referralJson, const Json &promo) {
  const ReferralSummary referral = ReferralSummary::fromJson(referralJson);
  if (!promo.is_object())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: сводка промокодов"));

  int perm = 0, temp = 0;
  QString label;
  if (const Json *usages = member(promo, "usages")) {
    if (!usages->is_array())
      throw typeError("usages", "списком");
    for (const Json &entry : *usages) {
      if (!entry.is_object())
        throw typeError("usages", "списком объектов");
      const int d = summaryInt(entry, "discount_percent");
      const Json *permanent = member(entry, "is_permanent");
      // An is_permanent that is missing or not a boolean makes the entry a limited one, which then
      // needs uses left to count.
      if (permanent && permanent->is_boolean() && permanent->get<bool>()) {
        perm = std::max(perm, d);
        continue;
      }
      const int uses = summaryInt(entry, "uses_remaining");
      // The label is replaced together with the percentage, so it describes the entry that won.
      if (uses > 0 && d > temp) {
        temp = d;
        label = promoUsesLabel(uses);
      }
    }
  }

  // With referral 10, permanent promo 5 and limited promo 20, a referrer gets max(10, 5) + max(0,
  // 20) = 30, anyone else max(0, 5) + max(10, 20) = 25.
  const bool referrer = referral.discountSource == QStringLiteral("referrer");
  const int a = referrer ? referral.discountPercent : 0;
  const int b = referrer ? 0 : referral.discountPercent;
  const qint64 sum = qint64(std::max(a, perm)) + qint64(std::max(b, temp));

  DiscountSummary out;
  out.total = int(std::clamp<qint64>(sum, 0, 100));
  out.referral = a > 0 ? a : b;
  out.promoPermanent = perm;
  out.promoTemp = temp;
  if (!label.isEmpty())
    out.promoTempLabel = label;
  out.source = referral.discountSource;
  return out;
}

} // namespace lirano
