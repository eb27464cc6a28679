// What the subscription and device set-up screens show: plan cards, discount banners, plan
// names, dates, device cards.
#include "features/subscription/plan_display.h"

#include <QTest>

#include <ctime>

using namespace lirano;
using namespace lirano::display;

namespace {

// Fixed "now" for the tests that need one; the expiry dates built by user() are counted from it.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

// The name is made from the code, so a name taken from the plan list can be told apart from a bare
// code and from the fixed names of planDisplayName.
Plan plan(const QString &code, int maxDevices, double price, bool trial = false) {
  Plan p;
  p.code = code;
  p.name = QStringLiteral("Тариф ") + code;
  p.maxDevices = maxDevices;
  p.price = price;
  p.periodDays = 30;
  p.isTrial = trial;
  return p;
}

// The trial plan belongs to the list so that tests can show it being left out of the cards and its
// list name being passed over.
const QList<Plan> kPlans{plan("trial", 2, 0, true), plan("plan_3", 3, 149), plan("plan_4", 4, 199),
                         plan("plan_6", 6, 299)};

// Without a plan code the user still has a device limit and an expiry. A negative daysLeft makes
// the subscription expired.
User user(std::optional<QString> planCode, int maxDevices, int daysLeft = 20) {
  User u;
  u.id = 7;
  u.username = QStringLiteral("ivan");
  u.subscriptionPlan = std::move(planCode);
  u.maxDevices = maxDevices;
  u.subscriptionExpiresAt = kNow.addDays(daysLeft);
  return u;
}

// Most callers give just the fields they are about, so decoding has to accept a device with the
// rest missing.
Device device(const char *json) {
  return Device::fromJson(Json::parse(json));
}

// Finds the plan by its code and builds its card against the whole list, because the role also
// depends on whether the user's own plan is listed.
PlanCard card(const QString &code, const std::optional<User> &u, int discount = 0,
              const QMap<QString, Json> &prices = {}) {
  for (const Plan &p : kPlans)
    if (p.code == code)
      return planCard(p, u, kPlans, discount, prices);
  // A code that is not in kPlans ends the whole run. qFatal does not return, so no return
  // statement is needed after it.
  qFatal("no plan");
}

} // namespace

class TestPlanDisplay : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    // Far from UTC, so "shown in UTC" and "shown in local time" give different days.
    qputenv("TZ", "Asia/Vladivostok");
    // Makes the C library read the changed TZ. QtTest calls initTestCase before the other tests,
    // so the zone is set when they convert dates.
    tzset();
  }

  void deviceCountWord_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("word");
    QTest::newRow("1") << 1 << "устройство";
    QTest::newRow("3") << 3 << "устройства";
    QTest::newRow("5") << 5 << "устройств";
    // 11 to 14 take the plural form although their last digits are 1 to 4. Otherwise the last
    // digit decides: 21 goes like 1 and 22 like 2.
    QTest::newRow("11") << 11 << "устройств";
    QTest::newRow("12") << 12 << "устройств";
    QTest::newRow("14") << 14 << "устройств";
    QTest::newRow("21") << 21 << "устройство";
    QTest::newRow("22") << 22 << "устройства";
    QTest::newRow("0") << 0 << "устройств";
    // The exception looks at the last two digits: 111 ends in 11 and takes the plural, while 102
    // ends in 02 and goes like 2.
    QTest::newRow("111") << 111 << "устройств";
    QTest::newRow("102") << 102 << "устройства";
  }
  void deviceCountWord() {
    QFETCH(int, count);
    // Qualified because the slot of the same name would otherwise hide the function under test.
    QTEST(display::deviceCountWord(count), "word");
  }

  void cardSubtitle() {
    QCOMPARE(planCardSubtitle(plan("plan_3", 3, 149)), QStringLiteral("3 устройства · 30 дней"));
    QCOMPARE(planCardSubtitle(plan("x", 1, 1)), QStringLiteral("1 устройство · 30 дней"));
  }

  // A paid plan from the list with 4 devices: fewer devices have no button, the own plan
  // renews, more devices upgrade at the server's price (the shown price until it arrives).
  void rolesOnAListedPlan() {
    const auto u = user(QStringLiteral("plan_4"), 4);
    const PlanCard below = card("plan_3", u);
    QCOMPARE(below.role, PlanCardRole::belowCurrent);
    // The button text is optional, and an unset one means that the card has no button.
    QVERIFY(!below.buttonText);

    const PlanCard current = card("plan_4", u);
    QCOMPARE(current.role, PlanCardRole::current);
    QCOMPARE(current.buttonText, QStringLiteral("Продлить 199₽"));

    const PlanCard upgrade = card("plan_6", u);
    QCOMPARE(upgrade.role, PlanCardRole::upgrade);
    QCOMPARE(upgrade.buttonText, QStringLiteral("Улучшить за 299₽"));
    // Server answers are keyed by plan code. Here 123.4 replaces the listed 299 and is shown
    // rounded to 123.
    QMap<QString, Json> prices;
    prices.insert(QStringLiteral("plan_6"), Json::parse(R"({"final_price":123.4})"));
    QCOMPARE(card("plan_6", u, 0, prices).buttonText,
             QStringLiteral("Улучшить за 123₽"));
    // With a discount the renewal shows the discounted price.
    QCOMPARE(card("plan_4", u, 10).buttonText, QStringLiteral("Продлить 179₽"));
  }

  // "emergency", "promo": not in the list, so no upgrades; fewer devices still have no button.
  void rolesOnAPlanNotInTheList() {
    for (const char *code : {"emergency", "promo"}) {
      const auto u = user(QString::fromLatin1(code), 4);
      QCOMPARE(card("plan_3", u).role, PlanCardRole::belowCurrent);
      QVERIFY(!card("plan_3", u).buttonText);
      // The device count equals the user's, but the code differs, so this is a purchase and not a
      // renewal.
      QCOMPARE(card("plan_4", u).role, PlanCardRole::purchase);
      QCOMPARE(card("plan_4", u).buttonText, QStringLiteral("Оплатить"));
      QCOMPARE(card("plan_6", u).role, PlanCardRole::purchase);
      QCOMPARE(card("plan_6", u).buttonText, QStringLiteral("Оплатить"));
    }
  }

  void rolesOnTrialOrNoPlan() {
    // Trial, a user without a plan, and no user at all get the same cards. None of the listed paid
    // plans has fewer devices than these users, so the "below current" case does not arise.
    const QList<std::optional<User>> users{user(QStringLiteral("trial"), 2), user(std::nullopt, 3),
                                           std::nullopt};
    for (const auto &u : users) {
      for (const char *code : {"plan_3", "plan_4", "plan_6"}) {
        QCOMPARE(card(code, u).role, PlanCardRole::purchase);
        QCOMPARE(card(code, u).buttonText, QStringLiteral("Оплатить"));
      }
      // A purchase button names the price only when there is a discount: 149 less 20 % is 119.2,
      // shown as 119.
      QCOMPARE(card("plan_3", u, 20).buttonText, QStringLiteral("Оплатить 119₽"));
    }
  }

  void discountedPrice() {
    Plan p = plan("plan_x", 5, 500);
    // The plan is the only one in the list passed here, so the result does not depend on kPlans.
    // 500 less 20 % is 400.
    const PlanCard c = planCard(p, std::nullopt, {p}, 20, {});
    QVERIFY(c.discounted);
    QCOMPARE(c.struckPriceText, QStringLiteral("500₽"));
    QCOMPARE(c.priceText, QStringLiteral("400₽"));
    QCOMPARE(c.discountBadge, QStringLiteral("-20%"));
    QCOMPARE(c.buttonText, QStringLiteral("Оплатить 400₽"));

    const PlanCard plain = planCard(p, std::nullopt, {p}, 0, {});
    QVERIFY(!plain.discounted);
    QCOMPARE(plain.priceText, QStringLiteral("500₽"));
    // Without a discount these texts are empty strings, not a repeated price or "-0%".
    QVERIFY(plain.struckPriceText.isEmpty() && plain.discountBadge.isEmpty());
  }

  // Four plans go in and three come out; the paid ones keep their order, so plan_3 is first.
  void trialPlansGetNoCard() {
    const QList<Plan> cards = plansWithCards(kPlans);
    QCOMPARE(cards.size(), 3);
    QCOMPARE(cards.first().code, QStringLiteral("plan_3"));
  }

  void banners() {
    SubscriptionState s;
    // A default state, with no discounts set, gives no banner.
    QCOMPARE(discountBanners(s), DiscountBanners{});

    // Referral 5 (referrer) and permanent promo 10: total 10 is not above the largest part.
    s.referralDiscountPercent = 5;
    // The source picks the wording: "referrer" is a lasting discount, while "referral" further
    // down is one for the first purchase.
    s.discountSource = QStringLiteral("referrer");
    s.promoPermanentPercent = 10;
    s.discountPercent = 10;
    DiscountBanners b = discountBanners(s);
    QCOMPARE(b.referral, QStringLiteral("Постоянная скидка 5% (реферальная)"));
    QCOMPARE(b.permanentPromo, QStringLiteral("Постоянная скидка 10% (промокод)"));
    QVERIFY(!b.limitedPromo);
    QVERIFY(!b.total);

    s.promoTempPercent = 7;
    s.promoTempLabel = QStringLiteral("на 2 покупок");
    // 17 is above the largest part, 10, so the total line appears. It shows discountPercent as
    // given and does not add up the parts, which would make 22.
    s.discountPercent = 17;
    b = discountBanners(s);
    QCOMPARE(b.limitedPromo, QStringLiteral("Промокод: скидка 7% (на 2 покупок)"));
    QCOMPARE(b.total, QStringLiteral("Итого: 17%"));
    QCOMPARE(b.totalParts, QStringLiteral(" (5% реф. + 10% пост. + 7% промо)"));

    // An invited user's discount; a limited-use promo without a label.
    SubscriptionState r;
    r.referralDiscountPercent = 10;
    r.discountSource = QStringLiteral("referral");
    r.promoTempPercent = 15;
    // The total equals the larger of the two parts, 15, so no total line is shown although there
    // are two discounts.
    r.discountPercent = 15;
    b = discountBanners(r);
    QCOMPARE(b.referral, QStringLiteral("Скидка 10% на первую покупку (реферальная)"));
    QCOMPARE(b.limitedPromo, QStringLiteral("Промокод: скидка 15%"));
    QVERIFY(!b.total);
  }

  // The special codes are matched before the list: "trial" is in kPlans as "Тариф trial", yet the
  // fixed name is expected. A code that is neither special nor listed is shown as it is.
  void currentPlanName_data() {
    QTest::addColumn<QString>("code"); // "<none>": no plan
    QTest::addColumn<QString>("name");
    // clang-format off
    QTest::newRow("trial") << "trial" << "Пробный период";
    QTest::newRow("emergency") << "emergency" << "Доступ 1 час";
    QTest::newRow("promo") << "promo" << "Промо";
    QTest::newRow("none") << "<none>" << "—";
    QTest::newRow("listed") << "plan_4" << "Тариф plan_4";
    QTest::newRow("unknown") << "plan_9" << "plan_9";
    // clang-format on
  }
  void currentPlanName() {
    QFETCH(QString, code);
    const auto c = code == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(code);
    QTEST(display::currentPlanName(c, kPlans), "name");
  }

  // This function gets no plan list and works from fixed names, so plan_4 is not shown under its
  // name from kPlans.
  void planDisplayName_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    // clang-format off
    QTest::newRow("trial") << "trial" << "Пробный период";
    QTest::newRow("plan_3") << "plan_3" << "Базовый";
    QTest::newRow("plan_4") << "plan_4" << "Стандарт";
    QTest::newRow("plan_5") << "plan_5" << "Расширенный";
    QTest::newRow("plan_6") << "plan_6" << "Максимум";
    QTest::newRow("none") << "<none>" << "—";
    // Unlike currentPlanName, this one has no special name for "emergency" and returns the code.
    QTest::newRow("other") << "emergency" << "emergency";
    // clang-format on
  }
  void planDisplayName() {
    QFETCH(QString, code);
    const auto c = code == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(code);
    QTEST(display::planDisplayName(c), "name");
  }

  void dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // 20:00 UTC is already the next morning in Vladivostok: a zone means UTC.
    // clang-format off
    QTest::newRow("Z") << "2026-03-05T20:00:00Z" << "05.03.2026";
    // 01:30 at +03:00 is 22:30 UTC on the day before, so the date shown is the 4th and not the 5th
    // as written.
    QTest::newRow("offset") << "2026-03-05T01:30:00+03:00" << "04.03.2026";
    // The day is kept as written. Reading 23:30 as UTC and then showing it in Vladivostok time
    // would give the 6th.
    QTest::newRow("no zone: local") << "2026-03-05T23:30:00" << "05.03.2026";
    QTest::newRow("date only") << "2026-12-31" << "31.12.2026";
    // Day and month keep their leading zeros, and a six-digit fraction of a second is accepted.
    QTest::newRow("padding") << "2026-01-02T10:00:00.123456Z" << "02.01.2026";
    // Text that is not a date gives an empty string, not an error and not the raw input.
    QTest::newRow("garbage") << "вчера" << "";
    QTest::newRow("empty") << "" << "";
    // clang-format on
  }
  void dates() {
    QFETCH(QString, text);
    QTEST(displayDate(text), "shown");
  }

  // The limit is recognised by words inside the server's text. The match is case-sensitive, so
  // "Лимит" with a capital is not found.
  void limitWords_data() {
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("limit");
    QTest::newRow("максимум") << "Достигнут максимум устройств (3)" << true;
    QTest::newRow("max_devices") << "max_devices reached" << true;
    QTest::newRow("лимит") << "Превышен лимит" << true;
    QTest::newRow("case matters") << "Лимит" << false;
    QTest::newRow("other") << "Устройство уже привязано" << false;
  }
  void limitWords() {
    QFETCH(QString, detail);
    QTEST(isDeviceLimitDetail(detail), "limit");
  }

  void deviceCards() {
    const Device named = device(
        R"({"device_id":"a","device_name":"Windows PC","custom_name":"Рабочий","device_type":"laptop","created_at":"2026-02-03T10:00:00Z"})");
    // The custom name is the title, and the device's own name moves to the subtitle.
    QCOMPARE(deviceTitle(named), QStringLiteral("Рабочий"));
    QCOMPARE(deviceSubtitle(named), QStringLiteral("Windows PC"));
    QCOMPARE(deviceIcon(named), QStringLiteral("laptop"));
    QCOMPARE(deviceStatusLine(named, std::nullopt), QStringLiteral("Привязано: 03.02.2026"));
    // The second argument is the id of the device being unbound. Just the card with that id shows
    // progress; with "b" this card keeps its date.
    QCOMPARE(deviceStatusLine(named, QStringLiteral("a")), QStringLiteral("Отвязка..."));
    QCOMPARE(deviceStatusLine(named, QStringLiteral("b")), QStringLiteral("Привязано: 03.02.2026"));
    // The confirmation names the device, never the custom name.
    QCOMPARE(unbindConfirmationText(named), QStringLiteral("Windows PC будет отключено от VPN."));

    // An empty custom name counts as missing. With no device name either, the title falls back to
    // a general word and there is no subtitle.
    const Device bare = device(R"({"device_id":"b","custom_name":""})");
    QCOMPARE(deviceTitle(bare), QStringLiteral("Устройство"));
    QVERIFY(!deviceSubtitle(bare));
    QCOMPARE(deviceIcon(bare), QStringLiteral("smartphone"));
    // Without a creation date the label stays and the date after it is empty.
    QCOMPARE(deviceStatusLine(bare, std::nullopt), QStringLiteral("Привязано: "));
    QCOMPARE(unbindConfirmationText(bare), QStringLiteral("Устройство будет отключено от VPN."));

    QCOMPARE(deviceIcon(device(R"({"device_type":"android_tv"})")), QStringLiteral("tv"));
    // A type without an icon of its own gets "devices", while a missing type, as in the bare
    // device above, gets "smartphone".
    QCOMPARE(deviceIcon(device(R"({"device_type":"other"})")), QStringLiteral("devices"));
    QCOMPARE(deviceIcon(device(R"({"device_type":"smartphone"})")), QStringLiteral("smartphone"));
  }

  void devicesSectionAndBindButton() {
    // Without a user the limit shown is 3; with one it is the user's maxDevices.
    QCOMPARE(devicesSectionTitle(2, std::nullopt), QStringLiteral("Привязанные устройства (2/3)"));
    const auto u = user(QStringLiteral("plan_4"), 4);
    QCOMPARE(devicesSectionTitle(1, u), QStringLiteral("Привязанные устройства (1/4)"));

    // The button needs a user with a subscription that has not expired, a free slot, and a current
    // device that is not yet in the list. The calls below break these conditions one at a time.
    SubscriptionState s;
    s.currentDeviceId = QStringLiteral("mine");
    s.devices = {device(R"({"device_id":"a"})")};
    QVERIFY(showBindButton(s, u, kNow));
    QVERIFY(!showBindButton(s, std::nullopt, kNow));
    QVERIFY(!showBindButton(s, user(QStringLiteral("plan_4"), 4, -1), kNow)); // expired
    QVERIFY(!showBindButton(s, user(QStringLiteral("plan_4"), 1), kNow));     // no free slot
    // Two of four slots are taken now, so a slot is still free and the button goes away because
    // the current device is in the list.
    s.devices.append(device(R"({"device_id":"mine"})"));
    QVERIFY(!showBindButton(s, u, kNow)); // already bound
  }
};

QTEST_GUILESS_MAIN(TestPlanDisplay)
#include "tst_plan_display.moc"
