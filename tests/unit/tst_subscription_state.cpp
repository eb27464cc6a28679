// The subscription record's copy rules and the discount arithmetic of the apply step.
#include "core/models/json_decode.h"
#include "features/subscription/discounts.h"
#include "features/subscription/subscription_state.h"

#include <QTest>

using namespace lirano;

namespace {

Json parse(const char *text) {
  return Json::parse(text);
}

// Decoding real JSON instead of filling fields by hand lets the tests pass ids that are numbers or
// missing through the same fromJson path as any other input.
Device device(const char *json) {
  return Device::fromJson(parse(json));
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot with a _data twin once per table
// row. Each test builds its own record or input, so the order of the slots does not matter.
class TestSubscriptionState : public QObject {
  Q_OBJECT
private slots:
  void initialRecord() {
    const SubscriptionState s;
    QVERIFY(s.plans.isEmpty() && s.devices.isEmpty() && s.planPriceInfo.isEmpty());
    QVERIFY(!s.isLoading && !s.isBinding);
    QVERIFY(!s.unbindingDeviceId && !s.error && !s.currentDeviceId && !s.promoTempLabel &&
            !s.discountSource && !s.promoApplyResult);
    // The four percentages are checked as one sum, so a single non-zero default among them is
    // enough to fail the test.
    QCOMPARE(s.discountPercent + s.referralDiscountPercent + s.promoPermanentPercent +
                 s.promoTempPercent,
             0);
  }

  // The error is the exception among the fields: copyWith carries the others over when they are
  // not given, but drops this one.
  void everyCopyReplacesTheError() {
    SubscriptionState s;
    s = s.copyWith({.error = QStringLiteral("сбой")});
    QCOMPARE(s.error, QStringLiteral("сбой"));
    // Any later change that does not set an error clears it.
    s = s.copyWith({.isBinding = true});
    QVERIFY(!s.error);
    QVERIFY(s.isBinding);
    // A copy without arguments is not neutral. The first call sets the error and the chained empty
    // call removes it again.
    s = s.copyWith({.error = QStringLiteral("снова")}).copyWith();
    QVERIFY(!s.error);
  }

  // The fields are set directly on the record, so only the one later copyWith call is under test.
  // That call gives isLoading alone, and the six other values must come through unchanged.
  void unsetFieldsKeepTheirValues() {
    SubscriptionState s;
    s.discountPercent = 17;
    s.discountSource = QStringLiteral("referrer");
    s.promoTempLabel = QStringLiteral("на 2 покупок");
    s.currentDeviceId = QStringLiteral("abc");
    s.unbindingDeviceId = QStringLiteral("dev");
    s.promoApplyResult = QStringLiteral("ok");
    const SubscriptionState c = s.copyWith({.isLoading = true});
    QCOMPARE(c.discountPercent, 17);
    QCOMPARE(c.discountSource, QStringLiteral("referrer"));
    QCOMPARE(c.promoTempLabel, QStringLiteral("на 2 покупок"));
    QCOMPARE(c.currentDeviceId, QStringLiteral("abc"));
    QCOMPARE(c.unbindingDeviceId, QStringLiteral("dev"));
    QCOMPARE(c.promoApplyResult, QStringLiteral("ok"));

    // The nullable fields can be cleared explicitly.
    const SubscriptionState d = s.copyWith(
        {.promoTempLabel = std::optional<QString>(), .discountSource = std::optional<QString>()});
    // An empty optional passed for a member counts as a given value and clears the field. Leaving
    // the member out keeps the old value, as the checks on c show.
    QVERIFY(!d.promoTempLabel);
    QVERIFY(!d.discountSource);
  }

  // Value and clearing flag arrive in the same call here, and the flag must decide. A caller
  // therefore cannot set and clear one of these fields in a single copy.
  void clearingFlagsWinOverValues() {
    SubscriptionState s;
    s = s.copyWith({.unbindingDeviceId = QStringLiteral("a"),
                    .promoApplyResult = QStringLiteral("x"),
                    .clearUnbinding = true,
                    .clearPromoResult = true});
    QVERIFY(!s.unbindingDeviceId);
    QVERIFY(!s.promoApplyResult);
  }

  void currentDeviceBound() {
    SubscriptionState s;
    // One foreign id, one numeric id and one device without an id. While currentDeviceId is unset,
    // the device without an id must not count as a match between two absent values.
    s.devices = {device(R"({"device_id":"other"})"), device(R"({"device_id":42})"),
                 device(R"({"device_name":"no id"})")};
    QVERIFY(!s.isCurrentDeviceBound()); // no identity yet
    s.currentDeviceId = QStringLiteral("mine");
    QVERIFY(!s.isCurrentDeviceBound());
    s.devices.append(device(R"({"device_id":"mine"})"));
    QVERIFY(s.isCurrentDeviceBound());
  }

  // With source "referrer" the larger of the referrer and permanent percentages is taken and the
  // limited-use one is added: max(10, 5) + 7 = 17. With source "referral" the comparison is
  // against the limited-use promo instead, so the second row gives max(10, 15) = 15, not 25.
  void discounts_data() {
    QTest::addColumn<QString>("referral");
    QTest::addColumn<QString>("promo");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("referralPercent");
    QTest::addColumn<int>("permanent");
    QTest::addColumn<int>("temp");
    QTest::addColumn<QString>("label"); // empty: absent

    // The referrer's permanent discount competes with permanent promos; limited-use adds.
    // clang-format off
    QTest::newRow("referrer+perm+temp")
        << R"({"discount_percent":10,"discount_source":"referrer"})"
        << R"({"usages":[{"discount_percent":5,"is_permanent":true,"uses_remaining":0},
                         {"discount_percent":7,"is_permanent":false,"uses_remaining":2}]})"
        << 17 << 10 << 5 << 7 << "на 2 покупок";
    // An invited user's first-purchase discount competes with limited-use promos.
    QTest::newRow("referee+temp")
        << R"({"discount_percent":10,"discount_source":"referral"})"
        << R"({"usages":[{"discount_percent":15,"is_permanent":false,"uses_remaining":1}]})" << 15
        << 10 << 0 << 15 << "на 1 покупку";
    // A limited-use promo with 0 uses left adds no percentage and no label. The permanent promo in
    // the first row also has 0 uses but still counts, so the check applies to limited-use promos
    // alone.
    QTest::newRow("no uses left is ignored")
        << R"({"discount_percent":0})"
        << R"({"usages":[{"discount_percent":90,"is_permanent":false,"uses_remaining":0}]})" << 0
        << 0 << 0 << 0 << "";
    // 60 + 70 = 130 is cut to 100 in the total only. The separate parts keep their full values of
    // 60 and 70.
    QTest::newRow("clamped to 100")
        << R"({"discount_percent":60,"discount_source":"referrer"})"
        << R"({"usages":[{"discount_percent":70,"is_permanent":false,"uses_remaining":3}]})" << 100
        << 60 << 0 << 70 << "на 3 покупок";
    // A later promo replaces the chosen one only when its percentage is strictly higher, so the
    // label comes from the first entry with 1 use, not the second with 5. A missing is_permanent
    // counts as limited-use.
    QTest::newRow("equal percentages: earlier stays")
        << R"({})"
        << R"({"usages":[{"discount_percent":10,"uses_remaining":1},
                         {"discount_percent":10,"uses_remaining":5},
                         {"discount_percent":8,"uses_remaining":9}]})"
        << 10 << 0 << 0 << 10 << "на 1 покупку";
    QTest::newRow("empty summaries") << R"({})" << R"({})" << 0 << 0 << 0 << 0 << "";
    // Each percentage is cut to a whole number before adding: 9 + 4 = 13, whereas 9.9 + 4.7 cut
    // afterwards would give 14. A null source is not treated as "referrer", so the two parts add
    // up instead of competing.
    QTest::newRow("fractions truncated, nulls are 0")
        << R"({"discount_percent":9.9,"discount_source":null,"completed_count":null})"
        << R"({"usages":[{"discount_percent":4.7,"is_permanent":true}]})" << 13 << 9 << 4 << 0
        << "";
    // clang-format on
  }

  void discounts() {
    QFETCH(QString, referral);
    QFETCH(QString, promo);
    const DiscountSummary d =
        computeDiscounts(Json::parse(referral.toStdString()), Json::parse(promo.toStdString()));
    QTEST(d.total, "total");
    QTEST(d.referral, "referralPercent");
    QTEST(d.promoPermanent, "permanent");
    QTEST(d.promoTemp, "temp");
    QFETCH(QString, label);
    // An empty label column demands an absent label, so an empty string in its place would fail.
    QCOMPARE(d.promoTempLabel, label.isEmpty() ? std::nullopt : std::optional<QString>(label));
  }

  // Null or missing members read as 0, but a value of the wrong type must throw: text as a
  // percentage, an object as the usage list, a number as a list entry.
  void summaryOfWrongTypeFails() {
    QVERIFY_THROWS_EXCEPTION(
        DecodeError, computeDiscounts(parse(R"({"discount_percent":"10"})"), Json::object()));
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             computeDiscounts(Json::object(), parse(R"({"usages":{}})")));
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             computeDiscounts(Json::object(), parse(R"({"usages":[5]})")));
  }

  // A notice is due when the completed count rises from a previous count above 0. The percentage
  // depends on the completed count alone: 2 gives 6, 3 gives 9, and 6 gives 15.
  void referralNotice_data() {
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("completed");
    QTest::addColumn<bool>("due");
    QTest::addColumn<int>("percent");
    QTest::newRow("1 -> 2") << 1 << 2 << true << 6;
    QTest::newRow("5 -> 6") << 5 << 6 << true << 15;
    // The count rises here too, but a previous 0 suppresses the notice. The percentage is still
    // computed as 9.
    QTest::newRow("0 -> 3: first look") << 0 << 3 << false << 9;
    QTest::newRow("unchanged") << 3 << 3 << false << 9;
    QTest::newRow("fell") << 4 << 2 << false << 6;
  }

  void referralNotice() {
    QFETCH(int, previous);
    QFETCH(int, completed);
    QTEST(referralNoticeDue(previous, completed), "due");
    QTEST(referrerDiscountFor(completed), "percent");
  }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSubscriptionState)
#include "tst_subscription_state.moc"
