// Plans, referral programme, promo codes and prices. Payments themselves happen outside (a
// Telegram bot); recordPayment() stands in for the bot's confirmation.

#include "body_check.h"
#include "dev_api.h"
#include "dev_database.h"

#include <QtMath>

namespace lirano::dev {

namespace {
// The LL suffix makes the product 64-bit, as are the expressions that multiply it by a day count.
// 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr int kReferralStep = 3;         // percent per paid referral
// Kept a multiple of kReferralStep: the division 15 / 3 = 5 is used in referralJson() and
// recordPayment() as the number of referrals after which bonus days start.
constexpr int kReferralCap = 15;         // reached with 5 paid referrals
constexpr int kRefereeDiscount = 10;     // invited user's first purchase
constexpr int kBonusDaysPerReferral = 7; // beyond the cap

// Picks the Russian form by the last digits, with the teens as an exception: 1 and 21 give
// "покупку", 2 and 23 give "покупки", 5, 11 and 112 give "покупок". 11 fails the first test
// through mod100 and the second through mod10.
QString purchasesWord(int n) {
  const int mod10 = n % 10, mod100 = n % 100;
  if (mod10 == 1 && mod100 != 11)
    return QStringLiteral("покупку");
  if (mod10 >= 2 && mod10 <= 4 && (mod100 < 12 || mod100 > 14))
    return QStringLiteral("покупки");
  return QStringLiteral("покупок");
}

// Whole days left, rounded up from whole hours (the client counts the same way).
int daysLeft(qint64 expiresAt) {
  const qint64 hours = (expiresAt - nowMs()) / (3600LL * 1000);
  return hours <= 0 ? 0 : int((hours + 23) / 24);
}

// Prices leave as whole numbers, halves rounded away from zero: 149.5 becomes 150. Rounding
// happens once, on the finished amount, so intermediate results keep their fractions.
QJsonValue money(double v) {
  const double r = std::round(v);
  return QJsonValue(qint64(r));
}
} // namespace

HttpAnswer DevApi::plansList(Context &) {
  return HttpAnswer::ok(plansJson());
}

// An unknown user gives an empty object. The discount found here is also the input of
// discountPercent(), so changing it changes prices and not just the referral page.
QJsonObject DevApi::referralJson(int userId) const {
  auto u = m_db.exec(
      QStringLiteral("SELECT referral_code, referred_by, purchases FROM users WHERE id = ?"),
      {userId});
  if (!u.next())
    return {};
  QJsonArray referrals;
  int completed = 0;
  auto q = m_db.exec(QStringLiteral("SELECT u.username, r.status, r.created_at FROM referrals r "
                                    "JOIN users u ON u.id = r.referee_id WHERE r.referrer_id = ? "
                                    "ORDER BY r.id"),
                     {userId});
  while (q.next()) {
    const QString status = q.value(1).toString();
    if (status == QStringLiteral("completed"))
      ++completed;
    referrals.append(QJsonObject{{"referee_username", q.value(0).toString()},
                                 {"status", status},
                                 {"created_at", isoTime(q.value(2).toLongLong())}});
  }
  QJsonObject o{{"referral_code", u.value(0).toString()},
                {"completed_count", completed},
                {"total_count", int(referrals.size())},
                {"referrals", referrals}};
  // The sources exclude each other, and the order decides: one completed referral makes the user a
  // referrer, even if they were invited themselves. Two completed give 2 * 3 = 6 percent, six give
  // 18 cut to 15. The invited user's 10 percent needs a referrer and no purchase so far, so it
  // ends with the first payment.
  if (completed > 0) {
    o.insert("discount_percent", qMin(completed * kReferralStep, kReferralCap));
    o.insert("discount_source", "referrer");
  } else if (!u.value(1).isNull() && u.value(2).toInt() == 0) {
    o.insert("discount_percent", kRefereeDiscount);
    o.insert("discount_source", "referral");
  } else {
    o.insert("discount_percent", 0);
    o.insert("discount_source", QJsonValue::Null);
  }
  // Five referrals fill the discount, and those after them count as days: 5 completed give 0, 7
  // give (7 - 5) * 7 = 14. It is computed from the count; the days themselves are credited in
  // recordPayment().
  o.insert("bonus_days_earned",
           qMax(0, completed - kReferralCap / kReferralStep) * kBonusDaysPerReferral);
  return o;
}

// Used-up limited codes stay in the list with uses_remaining 0. Consumers have to look at that
// count, as discountPercent() does, before treating a code as active.
QJsonObject DevApi::promosJson(int userId) const {
  QJsonArray usages;
  auto q = m_db.exec(QStringLiteral("SELECT p.code, p.kind, p.discount_percent, u.uses_remaining, "
                                    "u.activated_at, p.days FROM promo_usages u "
                                    "JOIN promo_codes p ON p.id = u.promo_id WHERE u.user_id = ? "
                                    "ORDER BY u.id"),
                     {userId});
  while (q.next()) {
    usages.append(
        QJsonObject{{"code", q.value(0).toString()},
                    {"kind", q.value(1).toString()},
                    {"discount_percent", q.value(2).toInt()},
                    {"is_permanent", q.value(1).toString() == QStringLiteral("permanent")},
                    {"uses_remaining", q.value(3).toInt()},
                    {"bonus_days", q.value(5).toInt()},
                    {"activated_at", isoTime(q.value(4).toLongLong())}});
  }
  return QJsonObject{{"usages", usages}};
}

int DevApi::discountPercent(int userId) const {
  // Same rule the client shows: a referral discount does not add to a promo discount of its
  // own kind (permanent with permanent, one-time with limited-use); the two kinds add up.
  const auto referral = referralJson(userId);
  const int r = referral.value("discount_percent").toInt();
  const bool referrer = referral.value("discount_source").toString() == QStringLiteral("referrer");
  // The referral percent goes into one of two slots: a competes with permanent promos, b with
  // limited ones. The other slot stays 0, so the same percent is not counted twice.
  const int a = referrer ? r : 0;
  const int b = referrer ? 0 : r;
  int perm = 0, temp = 0;
  auto q = m_db.exec(QStringLiteral("SELECT p.kind, p.discount_percent, u.uses_remaining "
                                    "FROM promo_usages u JOIN promo_codes p ON p.id = u.promo_id "
                                    "WHERE u.user_id = ?"),
                     {userId});
  while (q.next()) {
    if (q.value(0).toString() == QStringLiteral("permanent"))
      perm = qMax(perm, q.value(1).toInt());
    else if (q.value(0).toString() == QStringLiteral("limited") && q.value(2).toInt() > 0)
      temp = qMax(temp, q.value(1).toInt());
  }
  // For a referrer with 6 percent, a permanent 10 and a limited 20 the result is max(6, 10) +
  // max(0, 20) = 30. For an invited user with 10, a permanent 10 and a limited 5 it is 10 + 10 =
  // 20. The bound keeps the price from going below zero.
  return qBound(0, qMax(a, perm) + qMax(b, temp), 100);
}

// An empty object means "not for sale": the code is unknown or names a trial. Callers depend on
// this, turning it into a 404, a null entry or an ignored payment. The method only reads, so a
// quote changes nothing.
QJsonObject DevApi::priceJson(int userId, const QString &planCode) const {
  auto plan = m_db.exec(QStringLiteral("SELECT price, max_devices, period_days, is_trial "
                                       "FROM plans WHERE code = ?"),
                        {planCode});
  if (!plan.next() || plan.value(3).toBool())
    return {};
  const double price = plan.value(0).toDouble();
  const int discount = discountPercent(userId);
  QJsonObject o{{"plan_code", planCode},
                {"original_price", money(price)},
                {"discount_percent", discount},
                {"period_days", plan.value(2).toInt()}};

  // An upgrade: a paid plan from the list is running and this one allows more devices. The
  // user pays for max(days left, 30) days of the new plan minus what is left of the old one.
  auto cur = m_db.exec(QStringLiteral("SELECT p.price, p.max_devices, u.expires_at FROM users u "
                                      "JOIN plans p ON p.code = u.plan_code "
                                      "WHERE u.id = ? AND p.is_trial = 0"),
                       {userId});
  // The new plan must allow strictly more devices. Renewing the same plan or moving to one with an
  // equal or smaller limit is an ordinary purchase.
  if (cur.next() && cur.value(2).toLongLong() > nowMs() &&
      plan.value(1).toInt() > cur.value(1).toInt()) {
    const int days = daysLeft(cur.value(2).toLongLong());
    // Going from a price of 150 to 300 with 10 days left costs 300 * 30 / 30 - 150 * 10 / 30 =
    // 250. With 45 days left it is 450 - 225 = 225. qMax stops a dear old plan from making the sum
    // negative.
    const double full =
        qMax(0.0, price * qMax(days, 30) / 30.0 - cur.value(0).toDouble() * days / 30.0);
    o.insert("is_upgrade", true);
    o.insert("upgrade_price_no_discount", money(full));
    // The discount applies to the difference already reduced by the old plan: 250 with 20 percent
    // off gives 200.
    o.insert("final_price", money(full * (100 - discount) / 100.0));
    return o;
  }
  o.insert("is_upgrade", false);
  o.insert("final_price", money(price * (100 - discount) / 100.0));
  return o;
}

HttpAnswer DevApi::referralsMy(Context &ctx) {
  return HttpAnswer::ok(referralJson(ctx.userId));
}

HttpAnswer DevApi::promosMy(Context &ctx) {
  return HttpAnswer::ok(promosJson(ctx.userId));
}

// The checks run before the first write, so a refused code leaves no trace. A usage row is both
// the record of the activation and what blocks a second one by the same user.
HttpAnswer DevApi::promoApply(Context &ctx) {
  FieldErrors e;
  const auto code = e.text(ctx.body, QStringLiteral("code"));
  if (code && code->trimmed().isEmpty())
    e.add(QStringLiteral("code"), QStringLiteral("Введите промокод"));
  if (!e.empty())
    return e.answer();
  auto q = m_db.exec(QStringLiteral("SELECT id, kind, discount_percent, uses, days, expires_at, "
                                    "max_activations FROM promo_codes WHERE code = ?"),
                     {code->trimmed()});
  if (!q.next())
    return HttpAnswer::detail(404, QStringLiteral("Промокод не найден"));
  const int promoId = q.value(0).toInt();
  const QString kind = q.value(1).toString();
  const int percent = q.value(2).toInt();
  const int uses = q.value(3).toInt();
  const int days = q.value(4).toInt();
  // A null expiry means the code does not run out, and a null activation limit below means no
  // limit.
  if (!q.value(5).isNull() && q.value(5).toLongLong() <= nowMs())
    return HttpAnswer::detail(400, QStringLiteral("Срок действия промокода истёк"));
  if (m_db.scalar(QStringLiteral("SELECT 1 FROM promo_usages WHERE user_id = ? AND promo_id = ?"),
                  {ctx.userId, promoId})
          .isValid())
    return HttpAnswer::detail(400, QStringLiteral("Вы уже активировали этот промокод"));
  // Usage rows of every user are counted, so a limit of 100 refuses the activation that finds 100
  // rows.
  if (!q.value(6).isNull() &&
      m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM promo_usages WHERE promo_id = ?"), {promoId})
              .toInt() >= q.value(6).toInt())
    return HttpAnswer::detail(400, QStringLiteral("Промокод больше не действует"));

  // Just limited codes get a counter. The 0 stored for the others is harmless, since
  // discountPercent() does not look at the count of a permanent code.
  m_db.exec(QStringLiteral("INSERT INTO promo_usages(user_id, promo_id, uses_remaining, "
                           "activated_at) VALUES (?, ?, ?, ?)"),
            {ctx.userId, promoId, kind == QStringLiteral("limited") ? uses : 0, nowMs()});
  QString message;
  if (kind == QStringLiteral("permanent")) {
    message = QStringLiteral("Промокод активирован: постоянная скидка %1%").arg(percent);
  } else if (kind == QStringLiteral("limited")) {
    message = QStringLiteral("Промокод активирован: скидка %1% на %2 %3")
                  .arg(percent)
                  .arg(uses)
                  .arg(purchasesWord(uses));
  } else {
    // Free days: added to the running subscription, or a "promo" plan when none runs.
    auto u = m_db.exec(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {ctx.userId});
    u.next();
    const bool running = !u.value(0).isNull() && u.value(0).toLongLong() > nowMs();
    // Days are added to the later end, so nothing already paid for is lost: 5 days left plus a
    // 7-day code gives 12. Without a running subscription they count from now.
    const qint64 base = running ? u.value(0).toLongLong() : nowMs();
    // The flag is bound as 1 or 0 for the CASE: a running plan keeps its code, otherwise the user
    // moves to 'promo'. free_days grows in both cases.
    m_db.exec(
        QStringLiteral("UPDATE users SET expires_at = ?, free_days = free_days + ?, "
                       "plan_code = CASE WHEN ? THEN plan_code ELSE 'promo' END WHERE id = ?"),
        {base + qint64(days) * kDayMs, days, running ? 1 : 0, ctx.userId});
    message = QStringLiteral("Промокод активирован: +%1 дн. подписки").arg(days);
  }
  return HttpAnswer::ok(QJsonObject{{"success", true},
                                    {"message", message},
                                    {"discount_percent", percent},
                                    {"is_permanent", kind == QStringLiteral("permanent")}});
}

HttpAnswer DevApi::calculatePrice(Context &ctx) {
  const QString code = ctx.request.query.queryItemValue(QStringLiteral("plan_code")).trimmed();
  // A missing parameter reads as an empty string, so absent and blank are handled together. The
  // error is reported against the query instead of the body.
  if (code.isEmpty()) {
    FieldErrors e;
    e.add(QStringLiteral("plan_code"), QStringLiteral("Обязательное поле"));
    return e.answer(QStringLiteral("query"));
  }
  const auto price = priceJson(ctx.userId, code);
  if (price.isEmpty())
    return HttpAnswer::detail(404, QStringLiteral("Тариф не найден"));
  return HttpAnswer::ok(price);
}

HttpAnswer DevApi::calculatePrices(Context &ctx) {
  const QString codes = ctx.request.query.queryItemValue(QStringLiteral("plan_codes")).trimmed();
  if (codes.isEmpty()) {
    FieldErrors e;
    e.add(QStringLiteral("plan_codes"), QStringLiteral("Обязательное поле"));
    return e.answer(QStringLiteral("query"));
  }
  QJsonObject answer;
  // Empty pieces are skipped, so "a,,b" asks for two plans. A repeated code overwrites its own
  // entry with the same price.
  for (const QString &raw : codes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString code = raw.trimmed();
    const auto price = priceJson(ctx.userId, code);
    // An unknown or trial plan becomes null under its own key, so one bad code does not cost the
    // client the other prices.
    answer.insert(code, price.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(price));
  }
  return HttpAnswer::ok(answer);
}

// The order matters: the price is worked out before any update, because priceJson() judges an
// upgrade by the plan the user still has. An unknown or trial plan leaves before anything is
// written.
void DevApi::recordPayment(int userId, const QString &planCode) {
  const auto price = priceJson(userId, planCode);
  if (price.isEmpty())
    return;
  auto plan = m_db.exec(QStringLiteral("SELECT period_days, max_devices, name FROM plans "
                                       "WHERE code = ?"),
                        {planCode});
  plan.next();
  if (price.value("is_upgrade").toBool()) {
    const auto expires =
        m_db.scalar(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {userId});
    // The same max(days left, 30) that priceJson() charged for, so the two must change together.
    // With 10 days left the new plan runs 30 days from now, with 45 left it runs 45.
    const int days = qMax(daysLeft(expires.toLongLong()), 30);
    m_db.exec(QStringLiteral("UPDATE users SET plan_code = ?, expires_at = ?, max_devices = ? "
                             "WHERE id = ?"),
              {planCode, nowMs() + qint64(days) * kDayMs, plan.value(1), userId});
  } else {
    // A renewal extends; another plan (or the trial) starts its period now.
    const auto current =
        m_db.scalar(QStringLiteral("SELECT plan_code FROM users WHERE id = ?"), {userId});
    // Clearing the expiry first leaves applyPlan() no remaining time of the old plan to build on.
    // For the same plan the date stays, as a renewal needs it.
    if (current.toString() != planCode)
      m_db.exec(QStringLiteral("UPDATE users SET expires_at = NULL WHERE id = ?"), {userId});
    applyPlan(userId, planCode, plan.value(0).toInt());
  }

  // The best limited-use promo spends one use when it made the price.
  m_db.exec(
      QStringLiteral("UPDATE promo_usages SET uses_remaining = uses_remaining - 1 WHERE id = ("
                     "SELECT u.id FROM promo_usages u JOIN promo_codes p ON p.id = u.promo_id "
                     "WHERE u.user_id = ? AND p.kind = 'limited' AND u.uses_remaining > 0 "
                     "ORDER BY p.discount_percent DESC, u.id LIMIT 1)"),
      {userId});
  // From the first purchase on, referralJson() no longer grants the invited user's discount. That
  // is why the counter moves after the price was computed.
  m_db.exec(QStringLiteral("UPDATE users SET purchases = purchases + 1 WHERE id = ?"), {userId});

  // A paying referee completes the referral; past the cap the referrer earns free days.
  auto ref = m_db.exec(QStringLiteral("SELECT id, referrer_id FROM referrals "
                                      "WHERE referee_id = ? AND status <> 'completed'"),
                       {userId});
  if (ref.next()) {
    const int referrer = ref.value(1).toInt();
    m_db.exec(QStringLiteral("UPDATE referrals SET status = 'completed' WHERE id = ?"),
              {ref.value(0)});
    // Counted after the update above, so the referral just completed is included. The fifth one
    // gives no days (5 > 5 is false), the sixth gives the first 7.
    const int completed =
        m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM referrals WHERE referrer_id = ? "
                                   "AND status = 'completed'"),
                    {referrer})
            .toInt();
    if (completed > kReferralCap / kReferralStep) {
      auto r = m_db.exec(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {referrer});
      r.next();
      // A null or past expiry counts from now, a future one is extended. The referrer's plan code
      // is left as it is.
      const qint64 base = qMax(nowMs(), r.value(0).isNull() ? 0 : r.value(0).toLongLong());
      m_db.exec(QStringLiteral("UPDATE users SET expires_at = ?, free_days = free_days + ? "
                               "WHERE id = ?"),
                {base + kBonusDaysPerReferral * kDayMs, kBonusDaysPerReferral, referrer});
    }
  }
  // Read again after the updates, so the notification shows the date that now applies. It is
  // formatted in UTC and may differ from the user's local date near midnight.
  const auto expires =
      m_db.scalar(QStringLiteral("SELECT expires_at FROM users WHERE id = ?"), {userId});
  m_db.exec(QStringLiteral("INSERT INTO notifications(user_id, title, body, created_at) "
                           "VALUES (?, ?, ?, ?)"),
            {userId, QStringLiteral("Оплата получена"),
             QStringLiteral("Тариф «%1» активен до %2")
                 .arg(plan.value(2).toString(),
                      QDateTime::fromMSecsSinceEpoch(expires.toLongLong(), Qt::UTC)
                          .toString(QStringLiteral("dd.MM.yyyy"))),
             nowMs()});
}

} // namespace lirano::dev
