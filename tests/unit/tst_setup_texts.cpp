/*
 * Checks the text and decision functions of device set-up by passing values in and comparing the
 * strings, flags and enum values that come out; no controller or server takes part. Slots ending
 * in _data fill a table, and QtTest runs the slot of the same name once per row. Users come from
 * makeUser and the present moment is kNow, so results don't hang on the real clock. Russian texts
 * are compared letter for letter, so a change of wording has to be made here too.
 */
#include "ui/setup/logic/setup_texts.h"

#include <QTest>

using namespace lirano;

namespace {

// The login is fixed to "ivan" in Latin letters, which lets the greeting test tell it from the
// display name "Иван". Passing {} leaves the plan or the expiry unset.
User makeUser(QString name, std::optional<QString> plan, std::optional<QDateTime> expires,
              int maxDevices = 3) {
  User u;
  u.username = QStringLiteral("ivan");
  u.name = std::move(name);
  u.subscriptionPlan = std::move(plan);
  u.subscriptionExpiresAt = std::move(expires);
  u.maxDevices = maxDevices;
  return u;
}

// A fixed moment in UTC keeps the day counts the same whatever the machine's time zone.
const QDateTime kNow(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC);

} // namespace

// Texts and decisions of the device set-up screen.
class TestSetupTexts : public QObject {
  Q_OBJECT

private slots:
  void planDisplayName_data() {
    QTest::addColumn<std::optional<QString>>("code");
    QTest::addColumn<QString>("name");
    // The optional is spelled out because QtTest checks the streamed type against the column's
    // type.
    QTest::newRow("trial") << std::optional<QString>("trial") << "Пробный период";
    QTest::newRow("plan_3") << std::optional<QString>("plan_3") << "Базовый";
    QTest::newRow("plan_4") << std::optional<QString>("plan_4") << "Стандарт";
    QTest::newRow("plan_5") << std::optional<QString>("plan_5") << "Расширенный";
    QTest::newRow("plan_6") << std::optional<QString>("plan_6") << "Максимум";
    QTest::newRow("none") << std::optional<QString>() << "—";
    // A code outside the table is shown as it stands; a missing one gives a dash.
    QTest::newRow("unknown") << std::optional<QString>("promo") << "promo";
  }
  void planDisplayName() {
    QFETCH(std::optional<QString>, code);
    QFETCH(QString, name);
    // Qualified because the slot of the same name hides the function inside the class.
    QCOMPARE(lirano::planDisplayName(code), name);
  }

  // A 400 refusal is the device limit only with one of the exact words; anything else counts as
  // bound. Other failures map to their own messages.
  void bindFailures_data() {
    using K = BindFailure::Kind;
    // Enum values travel as int, so the table needs no metatype for them.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("handling");
    QTest::addColumn<QString>("message");
    const int limit = int(BindFailureHandling::limitReached);
    const int bound = int(BindFailureHandling::treatAsBound);
    const int error = int(BindFailureHandling::showError);
    QTest::newRow("limit word лимит")
        << int(K::http) << 400 << "Превышен лимит устройств" << limit << kDeviceLimitMessage;
    QTest::newRow("limit word максимум")
        << int(K::http) << 400 << "Уже максимум: 3" << limit << kDeviceLimitMessage;
    QTest::newRow("limit word max_devices")
        << int(K::http) << 400 << "max_devices reached" << limit << kDeviceLimitMessage;
    QTest::newRow("capitalised word is not a limit")
        << int(K::http) << 400 << "Лимит" << bound << "Ошибка привязки. Попробуйте позже.";
    QTest::newRow("400 already bound") << int(K::http) << 400 << "Device already bound" << bound
                                       << "Ошибка привязки. Попробуйте позже.";
    // The status outranks the text: "лимит" in a 403 is still the subscription error.
    QTest::newRow("403") << int(K::http) << 403 << "лимит" << error
                         << "Подписка истекла. Продлите подписку.";
    QTest::newRow("timeout") << int(K::timeout) << 0 << "" << error
                             << "Сервер не отвечает. Попробуйте ещё раз.";
    QTest::newRow("500") << int(K::http) << 500 << "" << error
                         << "Ошибка привязки. Попробуйте позже.";
    QTest::newRow("other") << int(K::other) << 0 << "" << error
                           << "Ошибка привязки. Попробуйте позже.";
  }
  void bindFailures() {
    QFETCH(int, kind);
    QFETCH(int, status);
    QFETCH(QString, detail);
    QFETCH(int, handling);
    QFETCH(QString, message);
    const BindFailure f{BindFailure::Kind(kind), status, detail};
    QCOMPARE(int(classifyBindFailure(f)), handling);
    // A refusal treated as bound shows no message, so that column is not compared for such rows.
    if (handling != int(BindFailureHandling::treatAsBound))
      QCOMPARE(bindFailureMessage(f), message);
  }

  void greeting() {
    QCOMPARE(setupGreeting(makeUser("Иван", {}, {})), QStringLiteral("Привет, Иван!"));
    // An empty display name greets with the login.
    QCOMPARE(setupGreeting(makeUser("", {}, {})), QStringLiteral("Привет, ivan!"));
    QCOMPARE(setupGreeting(std::nullopt), QStringLiteral("Привет, !"));
  }

  void subscriptionBox() {
    QVERIFY(!subscriptionSummary(std::nullopt, kNow).visible);

    // Ten days and one hour are left, shown as 11: a day that has begun counts in full.
    const auto active = subscriptionSummary(
        makeUser("Иван", QStringLiteral("plan_4"), kNow.addDays(10).addSecs(3600), 5), kNow);
    QVERIFY(active.visible && active.active);
    QCOMPARE(active.title, QStringLiteral("Подписка активна"));
    QCOMPARE(active.subtitle, QStringLiteral("Стандарт · 11 дн. · 5 устр."));

    // Once expired, the subtitle asks for renewal in place of the plan, days and devices.
    const auto expired =
        subscriptionSummary(makeUser("Иван", QStringLiteral("plan_4"), kNow.addDays(-1)), kNow);
    QVERIFY(expired.visible && !expired.active);
    QCOMPARE(expired.title, QStringLiteral("Подписка истекла"));
    QCOMPARE(expired.subtitle, QStringLiteral("Необходимо продлить"));
  }

  void limitPanel() {
    QCOMPARE(deviceLimit(std::nullopt), 3);
    // 5 differs from the fallback of 3, which shows that the user's own limit is taken.
    QCOMPARE(deviceLimit(makeUser("", {}, {}, 5)), 5);
    QCOMPARE(deviceLimitTitle(3, 3), QStringLiteral("Достигнут лимит устройств (3/3)"));
    // The custom name wins, then the device name, then a general word when both are empty.
    QCOMPARE(deviceRowTitle("Мой ноутбук", "Windows PC"), QStringLiteral("Мой ноутбук"));
    QCOMPARE(deviceRowTitle("", "Windows PC"), QStringLiteral("Windows PC"));
    QCOMPARE(deviceRowTitle("", ""), QStringLiteral("Устройство"));
    QCOMPARE(setupDeviceIcon("tablet"), QStringLiteral("tablet"));
    QCOMPARE(setupDeviceIcon("laptop"), QStringLiteral("devices"));
    QCOMPARE(setupDeviceIcon(""), QStringLiteral("devices"));
  }

  void deviceTypesStartOnSmartphone() {
    QCOMPARE(deviceTypeChoices().size(), 6);
    // The order of the choices matters: the first one is the type the screen starts on.
    QCOMPARE(deviceTypeChoices().first().code, QStringLiteral("smartphone"));
    QCOMPARE(deviceTypeChoices().at(4).label, QStringLiteral("Android TV"));
  }
};

QTEST_GUILESS_MAIN(TestSetupTexts)
#include "tst_setup_texts.moc"
