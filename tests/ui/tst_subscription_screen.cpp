// The subscription tab on the real QML against the reference backend: plans, discounts,
// devices, the promo code and the payment flow's dialogs, with a screenshot of each state in
// <build>/screenshots (subscription-<state>.png) for review.
#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/subscription_notifier.h"
#include "screen_harness.h"
#include "support/backend_world.h"
#include "ui/qml_plugins.h"
#include "ui/session/main_tab_index.h"

#include <QJsonDocument>
#include <QTest>

using namespace lirano;

namespace {

const QString kPassword = QStringLiteral("password123");

} // namespace

class TestSubscriptionScreen : public QObject {
  Q_OBJECT

  test::BackendWorld world;
  test::TestEnv &env = world.env;
  dev::DevServer &server = world.server;
  std::unique_ptr<ApiClient> &api = world.api;
  DeviceFingerprint &fingerprint = world.fingerprint;
  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};
  std::unique_ptr<SubscriptionNotifier> subscription;
  std::unique_ptr<PaymentCoordinator> payment;
  test::UiHarness h;
  int userId = -1;
  QString myDeviceId;
  QList<QPair<QUrl, UrlTarget>> opened;
  bool appLinksOpen = false;
  int keyLoads = 0;

  // The session's user as the backend has it now (the profile refresh of the program).
  QCoro::Task<> refreshProfile() {
    const Json me = co_await api->getProfile();
    test::ScriptedSession::Record r = h.session.record;
    r.user = User::fromJson(me);
    h.session.set(r);
  }
  QCoro::Task<> loadKey() {
    ++keyLoads;
    co_return;
  }
  [[nodiscard]] bool syncUser() {
    bool done = false;
    auto t = [](TestSubscriptionScreen *self, bool *flag) -> QCoro::Task<> {
      co_await self->refreshProfile();
      *flag = true;
    }(this, &done);
    TRY_VERIFY_OR_FALSE(done);
    return true;
  }
  // Loads the controller and waits for its prices.
  [[nodiscard]] bool reload() {
    bool done = false;
    auto t = [](SubscriptionNotifier *n, bool *flag) -> QCoro::Task<> {
      co_await n->load();
      *flag = true;
    }(subscription.get(), &done);
    TRY_VERIFY_OR_FALSE(done);
    TRY_COMPARE_OR_FALSE(subscription->pendingPriceSteps(), 0);
    return true;
  }

  QQuickItem *item(const QString &name) const { return h.find(name); }
  QString textOf(QObject *root, const QString &name) const {
    QObject *o = test::UiHarness::findIn(root, name);
    return o ? o->property("text").toString() : QStringLiteral("<none: %1>").arg(name);
  }
  // Scrolls the tab's list so that `target`'s top is in view. What just appeared is placed by its
  // column at the next polish (until then it sits at the column's top), so the list waits for
  // that and is placed again until the target is in view.
  [[nodiscard]] bool reveal(QQuickItem *target) {
    auto *list = item(QStringLiteral("subscriptionList"));
    VERIFY_OR_FALSE(list && target);
    auto *content = list->property("contentItem").value<QQuickItem *>();
    const auto placed = [&] {
      if (!QQuickTest::qWaitForPolish(h.window))
        return false;
      const QPointF inList = target->mapToItem(content, QPointF(0, 0));
      const qreal maxY = std::max(0.0, list->property("contentHeight").toReal() - list->height());
      list->setProperty("contentY", std::clamp(inList.y() - 80, 0.0, maxY));
      const qreal top = target->mapToItem(list, QPointF(0, 0)).y();
      return top >= 0 && top < list->height();
    };
    TRY_VERIFY_OR_FALSE(placed());
    QTest::qWait(30);
    return true;
  }
  [[nodiscard]] bool clickInList(QQuickItem *target) {
    VERIFY_OR_FALSE(reveal(target));
    VERIFY_OR_FALSE(h.click(target));
    return true;
  }
  // A dialog (a popup: not an item itself) and the items inside it.
  QObject *dialog(const QString &name) const { return h.find<QObject>(name); }
  bool isOpen(const QString &name) const {
    QObject *d = dialog(name);
    return d && d->property("opened").toBool();
  }
  QQuickItem *inDialog(const QString &dialogName, const QString &name) const {
    return qobject_cast<QQuickItem *>(test::UiHarness::findIn(dialog(dialogName), name));
  }
  static QJsonObject bodyOf(const QJsonObject &entry) {
    return QJsonDocument::fromJson(entry[QStringLiteral("body")].toString().toUtf8()).object();
  }
  QQuickItem *planCard(const QString &code) const {
    return item(QStringLiteral("planCard_") + code);
  }
  QString planButton(const QString &code) const {
    QQuickItem *card = planCard(code);
    auto *button = qobject_cast<QQuickItem *>(test::UiHarness::findIn(card, "planButton"));
    return button && button->isVisible() ? button->property("text").toString() : QString();
  }
  [[nodiscard]] bool clickPlan(const QString &code) {
    auto *button =
        qobject_cast<QQuickItem *>(test::UiHarness::findIn(planCard(code), "planButton"));
    VERIFY_OR_FALSE(clickInList(button));
    return true;
  }
  [[nodiscard]] bool clickIn(const QString &dialogName, const QString &name) {
    TRY_VERIFY_OR_FALSE(isOpen(dialogName));
    QQuickItem *button = inDialog(dialogName, name);
    VERIFY2_OR_FALSE(button, qPrintable(name));
    VERIFY_OR_FALSE(h.click(button));
    return true;
  }
  void shot(const QString &state) { h.shot(QStringLiteral("subscription-") + state); }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    world.run(notices.init());
    userId = world.signIn(QStringLiteral("ivan"), kPassword, QStringLiteral("ivan@example.ru"));
    myDeviceId = world.run(fingerprint.getDeviceInfo()).deviceId;

    subscription = std::make_unique<SubscriptionNotifier>(
        SubscriptionDeps{*api, *env.store, *env.secure, fingerprint, notices});
    PaymentHooks hooks;
    hooks.currentUser = [this] { return h.session.user(); };
    hooks.refreshProfile = [this] { return refreshProfile(); };
    hooks.reloadSubscription = [this] { return subscription->load(); };
    hooks.loadExistingKey = [this] { return loadKey(); };
    payment = std::make_unique<PaymentCoordinator>(
        PaymentDeps{*api, fingerprint, *env.secure, Clock::system(), QStringLiteral("LiranoPayBot"),
                    QStringLiteral("https://t.me"), hooks});

    QVERIFY(h.load(Clock::system(), [this](UiContext &ui) {
      ui.subscription = [this]() -> std::optional<SubscriptionScreenDeps> {
        return SubscriptionScreenDeps{*subscription,
                                      *payment,
                                      Clock::system(),
                                      [this] { return refreshProfile(); },
                                      [this] { return loadKey(); },
                                      [this](const QUrl &url, UrlTarget target) {
                                        opened.append({url, target});
                                        return target == UrlTarget::externalApplication ||
                                               appLinksOpen;
                                      }};
      };
    }));
    // A new account on its trial, signed in and bound.
    test::ScriptedSession::Record r;
    r.status = AuthStatus::authenticated;
    r.hasDevice = true;
    h.session.set(r);
    QVERIFY(syncUser());
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    h.ui->mainTabProvider()->setIndex(1);
    QTRY_VERIFY(item("subscriptionTab") && item("subscriptionTab")->isVisible());
    QTRY_VERIFY(subscription->state().currentDeviceId.has_value());
  }

  // The first load with nothing cached: three skeleton cards, no plan cards.
  void skeleton() {
    server.setLatency(QStringLiteral("/plans/list"), 600);
    bool done = false;
    auto t = [](SubscriptionNotifier *n, bool *flag) -> QCoro::Task<> {
      co_await n->load();
      *flag = true;
    }(subscription.get(), &done);
    QTRY_VERIFY(subscription->state().isLoading);
    QVERIFY(item("skeletonCard"));
    QVERIFY(!planCard("plan_3"));
    shot("skeleton");
    QTRY_VERIFY(done);
    server.setLatency(QStringLiteral("/plans/list"), 0);
    QTRY_VERIFY(planCard("plan_3"));
    QVERIFY(!item("skeletonCard"));
  }

  // A trial user: every paid plan reads "Оплатить", no renewal or upgrade; the trial plan has no
  // card; this computer is bound, so there is no bind button.
  void trialUser() {
    bool bound = false;
    auto t = [](TestSubscriptionScreen *self, bool *flag) -> QCoro::Task<> {
      co_await self->api->bindDevice(self->myDeviceId, QStringLiteral("Windows TESTPC"),
                                     QStringLiteral("computer"));
      *flag = true;
    }(this, &bound);
    QTRY_VERIFY(bound);
    QVERIFY(reload());
    for (const char *code : {"plan_3", "plan_4", "plan_6"})
      QCOMPARE(planButton(QString::fromLatin1(code)), QStringLiteral("Оплатить"));
    QVERIFY(!planCard("trial"));
    QCOMPARE(textOf(h.page(), "currentPlanName"), QStringLiteral("Пробный период"));
    QCOMPARE(textOf(h.page(), "devicesTitle"), QStringLiteral("Привязанные устройства (1/3)"));
    QVERIFY(!item("bindButton")->isVisible());
    QVERIFY(item(QStringLiteral("deviceCard_") + myDeviceId));
    shot("trial-user");
  }

  // The promo code from the screen: success in green, the discounts and prices follow.
  void promoSuccess() {
    QVERIFY(h.setText("promoField", QStringLiteral("  LIRANO10 ")));
    QVERIFY(clickInList(item("promoApply")));
    QTRY_COMPARE(textOf(h.page(), "promoResult"),
                 QStringLiteral("Промокод активирован: постоянная скидка 10%"));
    QTRY_COMPARE(subscription->state().discountPercent, 10);
    QTRY_COMPARE(h.find("promoField")->property("text").toString(), QString());
    QCOMPARE(
        bodyOf(server.requestLog(QStringLiteral("/promo-codes/apply")).last())["code"].toString(),
        QStringLiteral("LIRANO10"));
    QTRY_VERIFY(item("permanentPromoBanner")->isVisible());
    QCOMPARE(textOf(h.page(), "permanentPromoBanner"),
             QStringLiteral("Постоянная скидка 10% (промокод)"));
    QTRY_COMPARE(planButton("plan_3"), QStringLiteral("Оплатить 134₽"));
    QVERIFY(!item("totalDiscount")->isVisible());
    QVERIFY(reveal(item("promoResult")));
    shot("promo-success");
  }

  void promoError() {
    QVERIFY(h.setText("promoField", QStringLiteral("NOPE")));
    QVERIFY(clickInList(item("promoApply")));
    QTRY_COMPARE(textOf(h.page(), "promoError"), QStringLiteral("Промокод не найден"));
    // The attempt cleared the earlier green result.
    QVERIFY(!item("promoResult")->isVisible());
    QCOMPARE(h.find("promoField")->property("text").toString(), QStringLiteral("NOPE"));
    shot("promo-error");
  }

  // A limited-use code beside the permanent one: both banners and the total line.
  void discountsTotalLine() {
    QVERIFY(h.setText("promoField", QStringLiteral("SPRING15")));
    QQuickItem *field = h.find("promoField");
    QMetaObject::invokeMethod(field, "accepted"); // Enter in the field
    QTRY_COMPARE(subscription->state().discountPercent, 25);
    QVERIFY(!item("promoError")->isVisible()); // cleared by the next attempt
    QTRY_VERIFY(item("totalDiscount")->isVisible());
    QCOMPARE(textOf(h.page(), "limitedPromoBanner"),
             QStringLiteral("Промокод: скидка 15% (на 3 покупок)"));
    QVERIFY(textOf(h.page(), "totalDiscount").contains(QStringLiteral("Итого: 25%")));
    QVERIFY(textOf(h.page(), "totalDiscount").contains(QStringLiteral(" (10% пост. + 15% промо)")));
    QVERIFY(reveal(item("referralBanner")));
    shot("discounts-total-line");
  }

  // The discounted plan opens the order dialog with the server's quote.
  void orderDiscount() {
    QVERIFY(clickPlan("plan_4"));
    QTRY_VERIFY(isOpen("orderDialog"));
    QCOMPARE(dialog("orderDialog")->property("title").toString(),
             QStringLiteral("Покупка: Стандарт"));
    QCOMPARE(textOf(dialog("orderDialog"), "orderPriceLine0"), QStringLiteral("Цена: 199₽"));
    QCOMPARE(textOf(dialog("orderDialog"), "orderPriceLine1"),
             QStringLiteral("Со скидкой: 149₽"));
    QVERIFY(!inDialog("orderDialog", "paySbp")->isEnabled());
    shot("order-discount");
    QVERIFY(clickIn("orderDialog", "orderCancel"));
    QTRY_VERIFY(!isOpen("orderDialog"));
    QVERIFY(opened.isEmpty());
  }

  // Stars from the order dialog of an active user: the explanation, then the bot. The app link
  // is tried first; without a tg: handler the web link goes to the browser.
  void starsExplanation() {
    QVERIFY(clickPlan("plan_3"));
    QVERIFY(clickIn("orderDialog", "payStars"));
    QTRY_VERIFY(isOpen("starsDialog"));
    shot("stars-explanation");
    QVERIFY(clickIn("starsDialog", "starsGo"));
    QTRY_COMPARE(opened.size(), 2);
    const QString start = QStringLiteral("pay_plan_3_%1").arg(userId);
    QCOMPARE(opened[0].first.scheme(), QStringLiteral("tg"));
    QVERIFY(opened[0].first.query().contains(QStringLiteral("start=") + start));
    QCOMPARE(opened[0].second, UrlTarget::systemDefault);
    QCOMPARE(opened[1].first.toString(),
             QStringLiteral("https://t.me/LiranoPayBot?start=") + start);
    QCOMPARE(opened[1].second, UrlTarget::externalApplication);
    opened.clear();
  }

  // A paid plan for four devices: fewer-device plans without a button, the own plan renews,
  // larger plans upgrade at the server's price.
  void paidUserUpgrade() {
    server.setSubscription(userId, QStringLiteral("plan_4"),
                           QDateTime::currentDateTimeUtc().addDays(20));
    QVERIFY(syncUser());
    QVERIFY(reload());
    QCOMPARE(h.session.user()->maxDevices, 4);
    QCOMPARE(planButton("plan_3"), QString());
    QVERIFY(
        test::UiHarness::findIn(planCard("plan_4"), "currentBadge")->property("visible").toBool());
    QCOMPARE(planButton("plan_4"), QStringLiteral("Продлить 149₽"));
    const Json price = subscription->state().planPriceInfo.value(QStringLiteral("plan_6"));
    QVERIFY(planButton("plan_6").startsWith(QStringLiteral("Улучшить за ")));
    QCOMPARE(planButton("plan_6"), QStringLiteral("Улучшить за %1₽")
                                       .arg(qRound(price["final_price"].get<double>())));
    QVERIFY(reveal(planCard("plan_3")));
    shot("paid-user-upgrade");
  }

  void orderUpgrade() {
    QVERIFY(clickPlan("plan_6"));
    QTRY_VERIFY(isOpen("orderDialog"));
    QCOMPARE(dialog("orderDialog")->property("title").toString(),
             QStringLiteral("Улучшение подписки"));
    QVERIFY(textOf(dialog("orderDialog"), "orderTotalLine")
                .startsWith(QStringLiteral("Итого: 30 дн.")));
    shot("order-upgrade");
    QVERIFY(clickIn("orderDialog", "orderCancel"));
    QTRY_VERIFY(!isOpen("orderDialog"));
  }

  // A payment confirmed by the bot shows after a refresh (the title's button).
  void paymentThenRefresh() {
    server.recordPayment(userId, QStringLiteral("plan_6"));
    // The button sits in the title row, at the top of the list.
    QVERIFY(clickInList(item("refreshButton")));
    QTRY_COMPARE(h.session.user()->subscriptionPlan.value_or(QString()), QStringLiteral("plan_6"));
    QTRY_COMPARE(textOf(h.page(), "currentPlanName"), QStringLiteral("Максимум"));
    QTRY_VERIFY(planButton("plan_6").startsWith(QStringLiteral("Продлить")));
    QTRY_VERIFY(!item("refreshIndicator")->isVisible());
    // F5 runs the same refresh.
    const int before = server.requestCount(QStringLiteral("/plans/list"));
    QTest::keyClick(h.window, Qt::Key_F5);
    QTRY_VERIFY(server.requestCount(QStringLiteral("/plans/list")) > before);
  }

  // Unbinding another device: the confirmation, the fading card, then the list without it.
  void unbindConfirmAndUnbinding() {
    bool added = false;
    auto t = [](TestSubscriptionScreen *self, bool *flag) -> QCoro::Task<> {
      co_await self->api->bindDevice(QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"),
                                     QStringLiteral("Galaxy S24"), QStringLiteral("smartphone"),
                                     QStringLiteral("Телефон Маши"));
      *flag = true;
    }(this, &added);
    QTRY_VERIFY(added);
    QVERIFY(reload());
    const QString other = QStringLiteral("deviceCard_a1b2c3d4e5f60718293a4b5c6d7e8f90");
    QTRY_VERIFY(item(other));
    QCOMPARE(textOf(item(other), "deviceTitle"), QStringLiteral("Телефон Маши"));

    QVERIFY(clickInList(
        qobject_cast<QQuickItem *>(test::UiHarness::findIn(item(other), "unbindButton"))));
    QTRY_VERIFY(isOpen("unbindDialog"));
    QCOMPARE(textOf(dialog("unbindDialog"), "unbindQuestion"),
             QStringLiteral("Galaxy S24 будет отключено от VPN."));
    shot("unbind-confirm");

    server.setLatency(QStringLiteral("*"), 700);
    QVERIFY(clickIn("unbindDialog", "unbindConfirm"));
    QTRY_COMPARE(textOf(item(other), "deviceStatus"), QStringLiteral("Отвязка..."));
    QTest::qWait(350); // the card's fade
    QCOMPARE(item(other)->opacity(), 0.5);
    shot("devices-unbinding");
    server.setLatency(QStringLiteral("*"), 0);
    QTRY_VERIFY(!item(other));
    QCOMPARE(textOf(h.page(), "devicesTitle"), QStringLiteral("Привязанные устройства (1/6)"));
  }

  // A failed unbind: the red line below the devices.
  void loadError() {
    QTRY_COMPARE(subscription->pendingPriceSteps(), 0);
    server.failNext(QStringLiteral("/vpn-keys/devices/") + myDeviceId, 1, 500);
    bool done = false;
    auto t = [](SubscriptionNotifier *n, QString id, bool *flag) -> QCoro::Task<> {
      co_await n->unbindDevice(id);
      *flag = true;
    }(subscription.get(), myDeviceId, &done);
    QTRY_VERIFY(done);
    QTRY_VERIFY(item("loadError")->isVisible());
    QCOMPARE(textOf(h.page(), "loadError"),
             QStringLiteral("Не удалось загрузить данные. Потяните вниз для обновления."));
    QVERIFY(reveal(item("loadError")));
    shot("load-error");
    server.resetFaults();
  }

  // This computer unbound: the empty box and the bind button; binding through the shared
  // dialogs tells "Устройство привязано" and loads the key.
  void noDevicesThenBind() {
    bool done = false;
    auto t = [](SubscriptionNotifier *n, QString id, bool *flag) -> QCoro::Task<> {
      co_await n->unbindDevice(id);
      *flag = true;
    }(subscription.get(), myDeviceId, &done);
    QTRY_VERIFY(done);
    QTRY_VERIFY(item("noDevices")->isVisible());
    QVERIFY(item("bindButton")->isVisible());
    QVERIFY(reveal(item("bindButton")));
    shot("no-devices");

    QVERIFY(clickInList(item("bindButton")));
    QTRY_VERIFY(isOpen("typeDialog"));
    QVERIFY(clickIn("typeDialog", "typeChip_laptop"));
    QVERIFY(clickIn("typeDialog", "typeNext"));
    QTRY_VERIFY(isOpen("nameDialog"));
    inDialog("nameDialog", "deviceNameField")->setProperty("text", QStringLiteral("  Рабочий  "));
    QVERIFY(clickIn("nameDialog", "nameBind"));
    QTRY_COMPARE(h.find("subscriptionSnack")->property("text").toString(),
                 QStringLiteral("Устройство привязано"));
    QCOMPARE(keyLoads, 1);
    const QJsonObject body =
        bodyOf(server.requestLog(QStringLiteral("/vpn-keys/bind-device")).last());
    QCOMPARE(body["custom_name"].toString(), QStringLiteral("Рабочий"));
    QCOMPARE(body["device_type"].toString(), QStringLiteral("laptop"));
    QTRY_VERIFY(item(QStringLiteral("deviceCard_") + myDeviceId));
    QVERIFY(!item("bindButton")->isVisible());
  }

  // An expired account: the offer of one hour, the overlay while it is activated, then the
  // Stars explanation; "Назад" ends the flow without opening anything.
  void emergencyOfferAndOverlay() {
    server.setSubscription(userId, QStringLiteral("plan_3"),
                           QDateTime::currentDateTimeUtc().addDays(-2));
    QVERIFY(syncUser());
    QVERIFY(reload());
    QVERIFY(!h.session.user()->isSubscriptionActive(QDateTime::currentDateTimeUtc()));
    QVERIFY(clickPlan("plan_3"));
    QVERIFY(clickIn("orderDialog", "payStars"));
    QTRY_VERIFY(isOpen("emergencyDialog"));
    shot("emergency-offer");

    server.setLatency(QStringLiteral("*"), 600);
    QVERIFY(clickIn("emergencyDialog", "emergencyActivate"));
    QTRY_VERIFY(isOpen("emergencyOverlay"));
    // The window stays open and the tabs stay put while it runs.
    QCOMPARE(h.window->property("closeBlockers").toInt(), 1);
    QVERIFY(h.click(item("tabButton0")));
    QCOMPARE(h.ui->mainTabProvider()->index(), 1);
    shot("emergency-overlay");
    server.setLatency(QStringLiteral("*"), 0);
    QTRY_VERIFY(isOpen("starsDialog"));
    QCOMPARE(h.window->property("closeBlockers").toInt(), 0);
    QCOMPARE(h.find("subscriptionSnack")->property("text").toString(),
             QStringLiteral("VPN активирован на 1 час. Оплатите подписку для продления."));
    QTRY_COMPARE(h.session.user()->subscriptionPlan.value_or(QString()),
                 QStringLiteral("emergency"));
    QVERIFY(clickIn("starsDialog", "starsBack"));
    QTRY_VERIFY(!isOpen("starsDialog"));
    QVERIFY(opened.isEmpty());
  }
};

QTEST_MAIN(TestSubscriptionScreen)
#include "tst_subscription_screen.moc"
