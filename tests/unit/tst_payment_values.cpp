// The payment flow's derived values: the quote with its fallbacks, the order dialog's lines and
// days, the start parameter and the two links to the payment bot.
#include "core/api/api_types.h"
#include "core/async/time_limit.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/payment_values.h"

#include <QTest>

using namespace lirano;

namespace {

// A fixed "now" that is handed to orderSummary, so day counts do not depend on the date of the
// run.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

// The expected texts below rest on these defaults: 199 as the fallback price, 4 devices and a
// period of 30 days.
Plan plan(const QString &code = QStringLiteral("plan_4"), double price = 199) {
  Plan p;
  p.id = 2;
  p.code = code;
  p.name = QStringLiteral("Стандарт");
  p.maxDevices = 4;
  p.price = price;
  p.periodDays = 30;
  return p;
}

// `daysLeft` whole days ahead; negative: expired.
User user(const QString &planCode, int daysLeft, qint64 id = 1234) {
  User u;
  u.id = id;
  u.subscriptionPlan = planCode;
  u.subscriptionExpiresAt = kNow.addDays(daysLeft);
  return u;
}

// Builds a quote from the text of a server answer. The plan supplies the prices that the answer
// lacks.
PriceQuote quote(const char *json, const Plan &p = plan()) {
  return PriceQuote::from(Json::parse(json), p);
}

using S = PriceLine::Style;

} // namespace

// Lets the expected lines be a column of the priceLines table.
Q_DECLARE_METATYPE(QList<lirano::PriceLine>)

class TestPaymentValues : public QObject {
  Q_OBJECT
private slots:
  // An empty answer gives the plan's price as both final and list price, so there is no discount
  // to show. The full upgrade price has no fallback and stays unset.
  void quoteFallsBackToThePlanPrice() {
    const PriceQuote q = quote(R"({})");
    QCOMPARE(q.finalPrice, 199.0);
    QCOMPARE(q.listPrice, 199.0);
    QVERIFY(!q.isUpgrade);
    QVERIFY(!q.upgradeFullPrice);
    // The qualifier is needed: the test class has a slot named priceLines, which hides the free
    // function inside its methods.
    QCOMPARE(lirano::priceLines(q),
             (QList<PriceLine>{{QStringLiteral("Стоимость: 199₽"), S::plain}}));

    // Numbers of another type count as missing; is_upgrade only when exactly true.
    const PriceQuote odd =
        quote(R"({"final_price":"150","original_price":null,"is_upgrade":"true"})");
    QCOMPARE(odd.finalPrice, 199.0);
    QVERIFY(!odd.isUpgrade);
  }

  void priceLines_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QList<PriceLine>>("lines");
    QTest::newRow("discounted purchase")
        << R"({"final_price":300,"original_price":400,"is_upgrade":false})"
        << QList<PriceLine>{{QStringLiteral("Цена: 400₽"), S::struck},
                            {QStringLiteral("Со скидкой: 300₽"), S::discounted}};
    // An upgrade ignores original_price: 400 is above 300, yet no struck line appears.
    QTest::newRow("upgrade")
        << R"({"final_price":300,"original_price":400,"is_upgrade":true})"
        << QList<PriceLine>{
               {QStringLiteral("Доплата за улучшение: 300₽"), S::accent}};
    // The struck price of an upgrade comes from upgrade_price_no_discount, so it is 350 and not
    // the list price of 400.
    QTest::newRow("discounted upgrade")
        << R"({"final_price":300,"original_price":400,"is_upgrade":true,"upgrade_price_no_discount":350})"
        << QList<PriceLine>{{QStringLiteral("Доплата: 350₽"), S::struck},
                            {QStringLiteral("Со скидкой: 300₽"), S::discounted}};
    // The full price has to be strictly above the final one. At 300 against 300 the single upgrade
    // line remains.
    QTest::newRow("upgrade full price not above")
        << R"({"final_price":300,"original_price":400,"is_upgrade":true,"upgrade_price_no_discount":300})"
        << QList<PriceLine>{
               {QStringLiteral("Доплата за улучшение: 300₽"), S::accent}};
    // A final price above the list price is no discount, and 199.4 is rounded for display.
    QTest::newRow("plain") << R"({"final_price":199.4,"original_price":199})"
                           << QList<PriceLine>{
                                  {QStringLiteral("Стоимость: 199₽"), S::plain}};
  }
  void priceLines() {
    QFETCH(QString, answer);
    QTEST(lirano::priceLines(PriceQuote::from(Json::parse(answer.toStdString()), plan())), "lines");
  }

  // The two flags read different fields: hasDiscount is false for an upgrade even at 300 against
  // 400, while upgradeHasDiscount needs a known full price, and 301 against 300 is enough.
  void discountFlags() {
    QVERIFY(hasDiscount(quote(R"({"final_price":300,"original_price":400})")));
    QVERIFY(!hasDiscount(quote(R"({"final_price":300,"original_price":400,"is_upgrade":true})")));
    QVERIFY(!upgradeHasDiscount(
        quote(R"({"final_price":300,"is_upgrade":true})"))); // full price unknown
    QVERIFY(upgradeHasDiscount(
        quote(R"({"final_price":300,"is_upgrade":true,"upgrade_price_no_discount":301})")));
  }

  void totalDaysAndTitle_data() {
    QTest::addColumn<bool>("upgrade");
    QTest::addColumn<QString>("userPlan"); // empty: no user
    QTest::addColumn<int>("daysLeft");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("title");
    // Renewing the plan in use adds the period to the days left: 12 + 30 = 42.
    QTest::newRow("renewal") << false << "plan_4" << 12 << 42 << "Продление: Стандарт";
    // An upgrade takes the larger of the days left and the plan's period: 12 against 30 gives 30,
    // and in the next row 45 against 30 gives 45.
    QTest::newRow("upgrade, 12 days") << true << "plan_3" << 12 << 30 << "Улучшение подписки";
    QTest::newRow("upgrade, 45 days") << true << "plan_3" << 45 << 45 << "Улучшение подписки";
    QTest::newRow("upgrade, no user") << true << "" << 0 << 30 << "Улучшение подписки";
    // Days left on a different plan are not carried over, so the 12 days are dropped and the total
    // is the plain period.
    QTest::newRow("another plan") << false << "plan_3" << 12 << 30 << "Покупка: Стандарт";
    // An expired subscription counts as a new purchase even for the same plan. Adding the negative
    // days would give 27 instead of 30.
    QTest::newRow("expired current plan") << false << "plan_4" << -3 << 30 << "Покупка: Стандарт";
    QTest::newRow("no user") << false << "" << 0 << 30 << "Покупка: Стандарт";
  }
  void totalDaysAndTitle() {
    QFETCH(bool, upgrade);
    QFETCH(QString, userPlan);
    QFETCH(int, daysLeft);
    const std::optional<User> u =
        userPlan.isEmpty() ? std::nullopt : std::optional<User>(user(userPlan, daysLeft));
    // The answer carries at most the upgrade flag; prices fall back to the plan and play no part
    // in days or title.
    const PriceQuote q = quote(upgrade ? R"({"is_upgrade":true})" : R"({})");
    const OrderSummary s = orderSummary(q, plan(), u, kNow);
    QTEST(s.totalDays, "total");
    QTEST(s.title, "title");
    QCOMPARE(s.totalLine, QStringLiteral("Итого: %1 дн. · 4 устр.").arg(s.totalDays));
    // This line states the plan's own period, so it stays at 30 days even when the total is 42 or
    // 45.
    QCOMPARE(s.planLine, QStringLiteral("4 устройств · 30 дней"));
  }

  // Halves round up: 0.5 gives 1 and 2.5 gives 3, where rounding halves to even would give 0 and
  // 2.
  void rubles() {
    QCOMPARE(formatRubles(126.65), QStringLiteral("127₽"));
    QCOMPARE(formatRubles(0.5), QStringLiteral("1₽"));
    QCOMPARE(formatRubles(2.5), QStringLiteral("3₽"));
    QCOMPARE(formatRubles(149), QStringLiteral("149₽"));
    QCOMPARE(formatRubles(0), QStringLiteral("0₽"));
  }

  // The parameter is "pay_", the plan code, an underscore and the user id. Without a user the last
  // underscore stays, with nothing after it. The plan's numeric id is not used.
  void startParameter() {
    QCOMPARE(paymentStartParameter(plan(), user(QStringLiteral("plan_4"), 3, 1234)),
             QStringLiteral("pay_plan_4_1234"));
    QCOMPARE(paymentStartParameter(plan(QStringLiteral("plan_6")), std::nullopt),
             QStringLiteral("pay_plan_6_"));
  }

  // The server's detail is shown when it is a non-empty string. Other error answers give a general
  // text, and failures that carry no answer ask the user to try again later.
  void emergencyFailureMessages() {
    ApiResponse withDetail;
    withDetail.status = 400;
    withDetail.data = Json::parse(R"({"detail":"Экстренный доступ уже использован"})");
    QCOMPARE(emergencyFailureMessage(ApiFailure(FailureKind::badResponse, "HTTP 400", withDetail)),
             QStringLiteral("Экстренный доступ уже использован"));
    // Four bodies without a usable detail: no such key, a list instead of a string, an empty
    // string, and a body that is not an object at all.
    for (const char *body : {R"({})", R"({"detail":[{"msg":"x"}]})", R"({"detail":""})", "null"}) {
      ApiResponse r;
      r.status = 502;
      r.data = Json::parse(body);
      QCOMPARE(emergencyFailureMessage(ApiFailure(FailureKind::badResponse, "HTTP 502", r)),
               QStringLiteral("Ошибка активации"));
    }
    // Three different exception types share this text: an API failure without a response, an
    // exceeded time limit and a plain runtime error.
    const QString later = QStringLiteral("Не удалось активировать. Повторите позже.");
    QCOMPARE(emergencyFailureMessage(ApiFailure(FailureKind::connectionError, "refused")), later);
    QCOMPARE(emergencyFailureMessage(TimeLimitExceeded(Millis(20000))), later);
    QCOMPARE(emergencyFailureMessage(std::runtime_error("no identity")), later);
  }

  void botLinks() {
    // Links are compared in their fully encoded form, so the test sees the escapes themselves.
    QCOMPARE(paymentAppLink(QStringLiteral("LiranoVpnBot"), QStringLiteral("pay_plan_4_1234"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("tg://resolve?domain=LiranoVpnBot&start=pay_plan_4_1234"));
    // A bare host gets the https scheme. The next case passes a full address with a trailing slash
    // and must give the same form, without a doubled scheme or slash.
    QCOMPARE(paymentWebLink(QStringLiteral("t.me"), QStringLiteral("LiranoVpnBot"),
                            QStringLiteral("pay_plan_6_"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("https://t.me/LiranoVpnBot?start=pay_plan_6_"));
    QCOMPARE(paymentWebLink(QStringLiteral("https://t.me/"), QStringLiteral("LiranoVpnBot"),
                            QStringLiteral("x"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("https://t.me/LiranoVpnBot?start=x"));
    // Query values are encoded, so a plan code cannot add parameters of its own.
    QCOMPARE(paymentAppLink(QStringLiteral("Bot"), QStringLiteral("pay_a&b=c d_1"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("tg://resolve?domain=Bot&start=pay_a%26b%3Dc%20d_1"));
    // The web link escapes the same characters as the app link: & becomes %26, = becomes %3D and a
    // space becomes %20, not a plus sign.
    QCOMPARE(paymentWebLink(QStringLiteral("t.me"), QStringLiteral("Bot"),
                            QStringLiteral("pay_a&b=c d_1"))
                 .toString(QUrl::FullyEncoded),
             QStringLiteral("https://t.me/Bot?start=pay_a%26b%3Dc%20d_1"));
  }
};

QTEST_GUILESS_MAIN(TestPaymentValues)
#include "tst_payment_values.moc"
