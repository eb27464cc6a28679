// The subscription screen's own steps against the reference backend: the promo-code section's
// outcomes, the joint refresh with its 10-second limit, binding this computer from the tab.
#include "features/subscription/payment_coordinator.h"
#include "subscription_world.h"
#include "ui/subscription/logic/subscription_screen_logic.h"

#include <QCoroSignal>
#include <QJsonDocument>

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// Takes the JSON body out of a request log entry. A missing or invalid body gives an empty object,
// whose fields read as empty strings, so a comparison fails instead of crashing.
QJsonObject bodyOf(const QJsonObject &entry) {
  return QJsonDocument::fromJson(entry[QStringLiteral("body")].toString().toUtf8()).object();
}

// A task that ends only when its gate opens.
class Gate : public QObject {
  Q_OBJECT
signals:
  void opened();
};

// Waits for the next emission after the wait has begun; one emitted earlier is missed. The gate
// has to outlive the wait.
QCoro::Task<> waitFor(Gate *gate) {
  co_await qCoro(gate, &Gate::opened);
}

// As a base class the world is built before the members below and destroyed after them, so the
// references they hold into it stay valid.
struct ScreenWorld : SubscriptionWorld {
  std::unique_ptr<SubscriptionNotifier> sub;
  std::unique_ptr<PaymentCoordinator> payment;
  int profileRefreshes = 0;
  int keyLoads = 0;
  Gate profileGate;
  bool holdProfile = false;

  // Counted before the wait, so a held refresh is already visible as started.
  QCoro::Task<> refreshProfile() {
    ++profileRefreshes;
    if (holdProfile)
      co_await waitFor(&profileGate);
  }
  // The co_return is what makes this a coroutine; it finishes at once.
  QCoro::Task<> loadKey() {
    ++keyLoads;
    co_return;
  }

  // The notifier is settled before any test looks at requests or state. The payment hooks stay
  // empty, since no test in this class runs a payment.
  ScreenWorld() {
    signIn();
    sub = notifier();
    settle(*sub);
    payment = std::make_unique<PaymentCoordinator>(PaymentDeps{*api,
                                                               fingerprint,
                                                               *env.secure,
                                                               env.clock,
                                                               QStringLiteral("bot"),
                                                               QStringLiteral("t.me"),
                                                               {}});
  }
  // Builds a new bundle on every call, but all bundles point at the same notifier and counters.
  // The callbacks capture this, so the world must outlive whatever receives them.
  SubscriptionScreenDeps deps() {
    return SubscriptionScreenDeps{*sub,
                                  *payment,
                                  env.clock,
                                  [this] { return refreshProfile(); },
                                  [this] { return loadKey(); },
                                  {}};
  }
};

} // namespace

class TestSubscriptionScreenLogic : public QObject {
  Q_OBJECT
private slots:
  void promoOutcomes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("fault"); // "", "fail500", "drop"
    QTest::addColumn<QString>("result");
    // An expected text ending in a colon and a space is compared as a prefix, because the rest is
    // the network library's own wording. In every row either the result or the error is empty.
    QTest::addColumn<QString>("error");
    QTest::newRow("permanent code, trimmed")
        << QStringLiteral("  LIRANO10 ") << QString()
        << QStringLiteral("Промокод активирован: постоянная скидка 10%") << QString();
    QTest::newRow("unknown code: the detail")
        << QStringLiteral("NOPE") << QString() << QString() << QStringLiteral("Промокод не найден");
    QTest::newRow("expired code") << QStringLiteral("OLD5") << QString() << QString()
                                  << QStringLiteral("Срок действия промокода истёк");
    QTest::newRow("server error: its detail")
        << QStringLiteral("LIRANO10") << QStringLiteral("fail500") << QString()
        << QStringLiteral("Injected failure");
    QTest::newRow("no answer") << QStringLiteral("LIRANO10") << QStringLiteral("drop") << QString()
                               << QStringLiteral("Ошибка: ");
  }
  void promoOutcomes() {
    QFETCH(QString, typed);
    QFETCH(QString, fault);
    QFETCH(QString, result);
    QFETCH(QString, error);
    ScreenWorld w;
    PromoCodeSection section(w.deps());
    // An old result is planted first, so a failing attempt that left it standing would be caught
    // by the comparison below.
    w.sub->setPromoResult(QStringLiteral("прежний результат"));
    const QString path = QStringLiteral("/promo-codes/apply");
    if (fault == QLatin1String("fail500"))
      w.server.failNext(path, 1, 500);
    else if (fault == QLatin1String("drop"))
      w.server.dropNext(path, 10); // more than the retries

    w.run(section.apply(typed));
    QVERIFY(!section.state().applying);
    // Every attempt clears the earlier result first.
    QCOMPARE(w.sub->state().promoApplyResult.value_or(QString()), result);
    if (error.endsWith(QLatin1String(": ")))
      QVERIFY2(section.state().error.value_or(QString()).startsWith(error),
               qPrintable(section.state().error.value_or(QString())));
    else
      QCOMPARE(section.state().error.value_or(QString()), error);
    // The last entry is used because dropped requests may be repeated. Whatever the outcome, the
    // code must have gone out without its surrounding spaces.
    QCOMPARE(bodyOf(w.logged(path).last())["code"].toString(), typed.trimmed());
    if (!result.isEmpty()) {
      // The counter goes up once on success, which is the signal to empty the input field. A
      // failure leaves it at 0, so the typed code stays there to be corrected.
      QCOMPARE(section.state().clearedField, 1u);
      QCOMPARE(w.profileRefreshes, 1);
      // The discount may reach the state only after apply() has ended, so it is polled instead of
      // read once.
      QVERIFY(waitUntil([&] { return w.sub->state().discountPercent == 10; }));
    } else {
      QCOMPARE(section.state().clearedField, 0u);
      QCOMPARE(w.profileRefreshes, 0);
    }
  }

  // Blank text sends nothing; the next attempt clears the section's red text.
  void blankCodeAndErrorClearing() {
    ScreenWorld w;
    PromoCodeSection section(w.deps());
    // Three spaces trim to nothing, so the attempt stops before any request is made.
    w.run(section.apply(QStringLiteral("   ")));
    QCOMPARE(w.server.requestCount(QStringLiteral("/promo-codes/apply")), 0);
    w.run(section.apply(QStringLiteral("NOPE")));
    QVERIFY(section.state().error);
    // Follows a failed attempt on the same section, so the error must be gone afterwards and not
    // merely be absent from the start.
    w.run(section.apply(QStringLiteral("WELCOME20")));
    QVERIFY(!section.state().error);
    QVERIFY(waitUntil([&] { return w.sub->state().promoTempPercent == 20; }));
    QCOMPARE(w.sub->state().promoTempLabel, QStringLiteral("на 1 покупку"));
  }

  // Profile and plans are asked together; a profile that never answers holds the indicator
  // for 10 s at most.
  void refreshRunsBothAndStopsAfterTenSeconds() {
    ScreenWorld w;
    // Removes the requests made during setup; otherwise the count of plan requests below would
    // include them.
    w.server.clearRequestLog();
    w.run(refreshSubscriptionScreen(w.deps()));
    QCOMPARE(w.profileRefreshes, 1);
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), 1);

    // From here the profile refresh waits on the gate, while the plans are still answered
    // normally.
    w.holdProfile = true;
    const qint64 start = w.env.clock.monotonicMs();
    w.run(refreshSubscriptionScreen(w.deps()));
    // Measured on the virtual clock, so the limit can be compared exactly and the test does not
    // really wait for it.
    QCOMPARE(w.env.clock.monotonicMs() - start, kRefreshLimit.count());
    // Releases the refresh that was left waiting, so it can finish while the world it belongs to
    // still exists.
    emit w.profileGate.opened();
  }

  // Binding from the tab: the name is trimmed (blank = none); success loads the key, a refusal
  // comes back as the snack bar's text.
  void bindingThisComputer() {
    ScreenWorld w;
    // A new account's trial lets it bind.
    QCOMPARE(w.run(bindThisComputer(w.deps(), QStringLiteral("  "), QStringLiteral("laptop"))),
             QStringLiteral("Устройство привязано"));
    QCOMPARE(w.keyLoads, 1);
    const QJsonObject body = bodyOf(w.logged(QStringLiteral("/vpn-keys/bind-device")).last());
    // A blank name is left out of the request altogether instead of being sent as an empty string.
    QVERIFY(!body.contains(QStringLiteral("custom_name")));
    QCOMPARE(body["device_type"].toString(), QStringLiteral("laptop"));
    QVERIFY(w.sub->state().isCurrentDeviceBound());

    // An expired subscription: the backend refuses (403) and the key is not loaded.
    w.server.setSubscription(w.userId, QStringLiteral("plan_3"),
                             QDateTime::currentDateTimeUtc().addDays(-1));
    // Frees this computer again, so the next call is a real attempt to bind and fails because of
    // the expired subscription.
    w.run(w.sub->unbindDevice(w.deviceId));
    const QString refused = w.run(
        bindThisComputer(w.deps(), QStringLiteral(" Мой ноутбук "), QStringLiteral("laptop")));
    // Only the beginning is fixed here; the backend's reason follows it.
    QVERIFY2(refused.startsWith(QStringLiteral("Ошибка привязки: ")), qPrintable(refused));
    // Still the one load from the first binding, so the refusal did not trigger another.
    QCOMPARE(w.keyLoads, 1);
    QCOMPARE(
        bodyOf(w.logged(QStringLiteral("/vpn-keys/bind-device")).last())["custom_name"].toString(),
        QStringLiteral("Мой ноутбук"));
    // The busy flag has to be reset after a refusal too, not just after a success.
    QVERIFY(!w.sub->state().isBinding);
  }

  // An HTTP answer without a text detail, and a failure that is not HTTP at all.
  void promoFailureTexts() {
    ApiResponse noDetail;
    noDetail.status = 422;
    // Here detail is a list of validation errors and not a string, so there is no text to show and
    // the fixed message is used.
    noDetail.data = Json::parse(R"({"detail": [{"loc": ["body", "code"], "msg": "x"}]})");
    QCOMPARE(promoFailureText(ApiFailure(FailureKind::badResponse, "422", noDetail)),
             QStringLiteral("Ошибка активации"));
    // An exception that is not an API failure is shown with its own what() text after the prefix.
    QCOMPARE(promoFailureText(std::runtime_error("boom")), QStringLiteral("Ошибка: boom"));
  }

  void currentPlanBlockTexts() {
    // The time is passed in, so the texts do not depend on the day the test runs.
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Without a user there is nothing to describe, and the block is hidden.
    QCOMPARE(currentPlanBlock(std::nullopt, {}, now).visible, false);
    User u;
    u.email = QStringLiteral("ivan@example.ru");
    u.subscriptionPlan = QStringLiteral("plan_4");
    u.maxDevices = 4;
    u.subscriptionExpiresAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0), Qt::UTC);
    Plan p;
    p.code = QStringLiteral("plan_4");
    p.name = QStringLiteral("Стандарт");
    CurrentPlanBlock b = currentPlanBlock(u, {p}, now);
    QVERIFY(b.visible && b.active);
    QCOMPARE(b.status, QStringLiteral("Активна"));
    QCOMPARE(b.name, QStringLiteral("Стандарт"));
    QCOMPARE(b.devicesChip, QStringLiteral("4 устр."));
    // Compared with the user's own method instead of a literal, so the chip has to agree with the
    // model's day count.
    QCOMPARE(b.daysChip, u.daysDisplay(now));
    QCOMPARE(b.expires, QStringLiteral("до 05.03.2026"));
    u.subscriptionExpiresAt = now.addDays(-1);
    // This code is not in the plan list passed in, so the name comes from a fixed text and not
    // from a plan.
    u.subscriptionPlan = QStringLiteral("emergency");
    b = currentPlanBlock(u, {p}, now);
    QCOMPARE(b.status, QStringLiteral("Истекла"));
    QCOMPARE(b.name, QStringLiteral("Доступ 1 час"));
    // A user without an end date gets an empty line instead of an invalid date.
    u.subscriptionExpiresAt.reset();
    QCOMPARE(currentPlanBlock(u, {p}, now).expires, QString());
  }

  void planAccents() {
    // The accent depends on the plan code alone, so no plans have to be loaded. Each code is
    // checked only by the traits that set it apart.
    QCOMPARE(planAccent(QStringLiteral("plan_3")).icon, QStringLiteral("star_half"));
    QVERIFY(planAccent(QStringLiteral("plan_3")).creamButtonText);
    QCOMPARE(planAccent(QStringLiteral("plan_4")).color, QStringLiteral("amber"));
    QCOMPARE(planAccent(QStringLiteral("plan_6")).color, QStringLiteral("pink"));
    QCOMPARE(planAccent(QStringLiteral("plan_5")).icon, QStringLiteral("card"));
    QVERIFY(!planAccent(QStringLiteral("plan_5")).creamButtonText);
  }
};

// No widgets are created, since these tests call the screen's logic directly; a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(TestSubscriptionScreenLogic)
#include "tst_subscription_screen_logic.moc"
