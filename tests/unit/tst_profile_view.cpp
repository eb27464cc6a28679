// What the profile screen shows of the account and of the referral answer, with every
// fallback for missing or mistyped values.
#include "features/subscription/profile_state.h"

#include <QTest>

using namespace lirano;

namespace {

// A fixed moment passed in as "now" keeps day counts and statuses the same whenever the tests run.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0));

ReferralView referral(const char *json) {
  return ReferralView::of(Json::parse(json));
}

} // namespace

class TestProfileView : public QObject {
  Q_OBJECT
private slots:
  void referralFigures_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("discount");
    QTest::addColumn<bool>("positive");
    // clang-format off
    QTest::newRow("full") << R"({"referral_code":"ZIV4","completed_count":4,"discount_percent":12})"
                          << "ZIV4" << 4 << "12%" << true;
    QTest::newRow("missing") << "{}" << "—" << 0 << "0%" << false;
    // Values of the wrong type are not converted: the number 7 does not become the code "7", nor
    // the string "3" a count of 3. They fall back just as missing ones do.
    QTest::newRow("mistyped")
        << R"({"referral_code":7,"completed_count":"3","discount_percent":null})"
        << "—" << 0 << "0%" << false;
    QTest::newRow("empty code") << R"({"referral_code":""})" << "—" << 0 << "0%" << false;
    // 12.5 is exact in binary, so this row pins the rounding rule: halves go up to 13, where
    // truncation would give 12.
    QTest::newRow("fraction rounds") << R"({"discount_percent":12.5})" << "—" << 0 << "13%" << true;
    // The flag comes from the raw number, not the rounded text: 0.4 is shown as "0%" and still
    // counts as positive.
    QTest::newRow("small fraction") << R"({"discount_percent":0.4})" << "—" << 0 << "0%" << true;
    QTest::newRow("not an object") << "[1,2]" << "—" << 0 << "0%" << false;
    // clang-format on
  }
  void referralFigures() {
    QFETCH(QString, json);
    const ReferralView v = ReferralView::of(Json::parse(json.toStdString()));
    QTEST(v.code, "code");
    QTEST(v.completedCount, "count");
    QTEST(v.discountText, "discount");
    QTEST(v.discountPositive, "positive");
  }

  // "completed" and "active" are shown active; anything else, a missing status included, waits.
  void invitedRows() {
    // Seven entries must give seven rows in the same order; a broken entry is shown with fallbacks
    // instead of being dropped.
    const ReferralView v = referral(R"({"referrals":[
        {"referee_username":"vasya","status":"completed"},
        {"referee_username":"ёжик","status":"active"},
        {"referee_username":"petya","status":"pending"},
        {"referee_username":"olga"},
        {"referee_username":"","status":"weird"},
        {"status":"active"},
        "not an object"]})");
    // An empty name stays empty, while a missing one becomes a dash, and both leave the initial
    // blank. The entry that is not an object gives the same row as one with all its fields
    // missing.
    const QList<InvitedFriend> expected{
        {"V", "vasya", true, "Активен"},   {"Ё", "ёжик", true, "Активен"},
        {"P", "petya", false, "Ожидание"}, {"O", "olga", false, "Ожидание"},
        {"", "", false, "Ожидание"},       {"", "—", true, "Активен"},
        {"", "—", false, "Ожидание"}};
    QCOMPARE(v.invited, expected);
    QVERIFY(referral(R"({"referrals":[]})").invited.isEmpty());
    QVERIFY(referral(R"({"referrals":"none"})").invited.isEmpty());
  }

  void capitalInitialTakesAWholeCharacter() {
    QCOMPARE(capitalInitial(QStringLiteral("иван")), QStringLiteral("И"));
    // This letter lies outside the 16-bit range and takes two QChars, so cutting the string after
    // one would leave half a surrogate pair.
    QCOMPARE(capitalInitial(QString::fromUtf8("\U0001D4D0bc")), QString::fromUtf8("\U0001D4D0"));
    QCOMPARE(capitalInitial(QString()), QString());
  }

  void accountWithoutUser() {
    // Without a user the name and handle are empty, the avatar shows "?", and the plan and date
    // show a dash. The status reads as expired, not as unknown.
    const AccountView v = AccountView::of(std::nullopt, kNow);
    QCOMPARE(v.avatarLetter, QStringLiteral("?"));
    QCOMPARE(v.displayName, QString());
    QCOMPARE(v.handle, QString());
    QCOMPARE(v.planName, QStringLiteral("—"));
    QCOMPARE(v.subscriptionActive, false);
    QCOMPARE(v.statusText, QStringLiteral("Истекла"));
    QCOMPARE(v.daysText, QStringLiteral("0 дн."));
    QCOMPARE(v.maxDevicesText, QStringLiteral("0"));
    QCOMPARE(v.expiresText, QStringLiteral("—"));
  }

  void account_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tarif");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<int>("daysLeft");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("planName");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expires");
    // The user's own tariff name wins over the name that plan_6 would give. The date is 1 March
    // plus 10 days, so 11.03.2026.
    QTest::newRow("named, own tariff") << "мария"
                                       << "Семейный"
                                       << "plan_6" << 10 << "М"
                                       << "мария"
                                       << "Семейный"
                                       << "Активна"
                                       << "11.03.2026";
    // An empty name falls back to the username, and the avatar letter follows the name shown:
    // "ivan" gives "I".
    QTest::newRow("no name, plan name") << ""
                                        << ""
                                        << "plan_3" << 10 << "I"
                                        << "ivan"
                                        << "Базовый"
                                        << "Активна"
                                        << "11.03.2026";
    // Two days before 1 March 2026 is 27 February, as that year's February has 28 days.
    QTest::newRow("expired") << "Иван"
                             << ""
                             << "trial" << -2 << "И"
                             << "Иван"
                             << "Пробный период"
                             << "Истекла"
                             << "27.02.2026";
    QTest::newRow("no plan, no date") << "Иван"
                                      << ""
                                      << "" << 0 << "И"
                                      << "Иван"
                                      << "—"
                                      << "Истекла"
                                      << "—";
  }
  void account() {
    QFETCH(QString, name);
    QFETCH(QString, tarif);
    QFETCH(QString, plan);
    QFETCH(int, daysLeft);
    User u;
    u.id = 5;
    u.username = QStringLiteral("ivan");
    u.name = name;
    u.email = QStringLiteral("ivan@example.org");
    u.maxDevices = 4;
    // An empty column means the field is left unset, so the rows test an absent value and not an
    // empty string.
    if (!tarif.isEmpty())
      u.tarifName = tarif;
    // The expiry date is set together with the plan, so the row without a plan has no date either
    // and its daysLeft of 0 goes unused.
    if (!plan.isEmpty()) {
      u.subscriptionPlan = plan;
      u.subscriptionExpiresAt = kNow.addDays(daysLeft);
    }
    const AccountView v = AccountView::of(u, kNow);
    QTEST(v.avatarLetter, "letter");
    QTEST(v.displayName, "shownName");
    QCOMPARE(v.handle, QStringLiteral("@ivan"));
    QCOMPARE(v.email, QStringLiteral("ivan@example.org"));
    QTEST(v.planName, "planName");
    QTEST(v.statusText, "status");
    // Ties the flag to the text, so the two cannot disagree in any row.
    QCOMPARE(v.subscriptionActive, v.statusText == QStringLiteral("Активна"));
    // Compared with the user's own daysDisplay for the same moment, so this checks that the view
    // passes that text on, not how it is worded.
    QCOMPARE(v.daysText, u.daysDisplay(kNow));
    QCOMPARE(v.maxDevicesText, QStringLiteral("4"));
    QTEST(v.expiresText, "expires");
  }
};

QTEST_GUILESS_MAIN(TestProfileView)
#include "tst_profile_view.moc"
