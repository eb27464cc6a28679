// The payment flow's emergency hour end to end: an expired account asks for it, gets the
// one-hour key, connects through the stand-in engine, and only then opens the payment bot.
#include "core/storage/secure_storage.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/subscription_notifier.h"
#include "home_world.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// The subscription screen as the flow sees it: Stars, then the hour, then "Перейти к оплате".
class AnsweringScreen final : public PaymentScreen {
public:
  // Calls in the order the flow makes them. Snack bars are entered with their full text, so the
  // expected list checks the wording too.
  QStringList events;
  QList<QUrl> opened;
  // Runs inside openUrl, before it returns, so a test can look at the world at the very moment the
  // payment link is opened.
  std::function<void()> onOpen;

  bool isShown() const override { return true; }
  void showSpinner() override {}
  void closeSpinner() override {}
  QCoro::Task<std::optional<OrderChoice>> askOrder(OrderSummary) override {
    events << QStringLiteral("order");
    co_return OrderChoice::stars;
  }
  QCoro::Task<std::optional<EmergencyChoice>> askEmergencyOffer() override {
    events << QStringLiteral("offer");
    co_return EmergencyChoice::activate;
  }
  void showOverlay() override { events << QStringLiteral("overlay"); }
  void closeOverlay() override { events << QStringLiteral("overlay closed"); }
  void showSnackBar(QString text, Millis) override { events << text; }
  QCoro::Task<std::optional<bool>> askStarsExplanation() override {
    events << QStringLiteral("stars");
    co_return true;
  }
  bool openUrl(const QUrl &url, UrlTarget) override {
    events << QStringLiteral("open");
    opened << url;
    if (onOpen)
      onOpen();
    return true;
  }
};

} // namespace

// One test drives the real coordinator, subscription controller and home controller against the
// reference backend, with a scripted screen in place of the user. The hooks join them, and the
// order of the screen's events is the main thing checked.
class TestSubscriptionEmergency : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() { endHomeTest(); }

  void expiredAccountConnectsOnTheHourThenPays() {
    HomeWorld w;
    w.signInAndBind(false);
    QVERIFY(w.installEngine());
    // The expiry is set by the world's clock, one day back.
    w.server.setSubscription(w.userId, QStringLiteral("plan_3"), w.env.clock.now().addDays(-1));
    // The profile is fetched again after the change on the server, so that the world and the
    // session both hold the expired subscription.
    w.user = User::fromJson(w.run(w.api->getProfile()));
    w.session.user = w.user;
    w.createHome();
    // Starting without a key means that the key found at the end was obtained during the flow.
    QVERIFY(!w.state().currentKey);

    SubscriptionNotifier sub(
        SubscriptionDeps{*w.api, *w.env.store, *w.env.secure, w.fingerprint, w.notifications});
    PaymentHooks hooks;
    hooks.currentUser = [&w] { return w.session.user; };
    // The hook itself is no coroutine; it calls one that takes the world as a parameter.
    // Parameters are copied into the coroutine's frame, while captures stay in the closure and
    // would dangle if that went away before the coroutine ended.
    hooks.refreshProfile = [&w]() -> QCoro::Task<> {
      return [](HomeWorld *world) -> QCoro::Task<> {
        world->session.user = User::fromJson(co_await world->api->getProfile());
        world->session.hasDevice = true;
      }(&w);
    };
    hooks.reloadSubscription = [&sub] { return sub.load(); };
    hooks.loadExistingKey = [&w] { return w.home->loadExistingKey(); };
    hooks.connectVpn = [&w] { return w.home->connect(w.settings.routingOptions); };
    hooks.vpnConnected = [&w] { return w.state().vpnStatus == VpnStatus::connected; };
    hooks.hasCurrentKey = [&w] { return w.state().currentKey.has_value(); };
    // The hooks hold references to w and sub, so both are declared before the coordinator and
    // outlive it.
    PaymentCoordinator payment(PaymentDeps{*w.api, w.fingerprint, *w.env.secure, w.env.clock,
                                           QStringLiteral("LiranoPayBot"),
                                           QStringLiteral("https://t.me"), hooks});
    AnsweringScreen screen;
    // Starts as disconnected, so the later comparison fails if openUrl is never called as well as
    // if it is called too early.
    VpnStatus statusAtOpen = VpnStatus::disconnected;
    screen.onOpen = [&] { statusAtOpen = w.state().vpnStatus; };

    Plan plan;
    plan.code = QStringLiteral("plan_3");
    plan.name = QStringLiteral("Базовый");
    plan.price = 149;
    plan.maxDevices = 3;
    plan.periodDays = 30;
    w.run(payment.handlePayment(plan, screen));

    // The overlay closes before the message appears, and the link comes last, after the
    // explanation is accepted.
    QCOMPARE(screen.events,
             (QStringList{"order", "offer", "overlay", "overlay closed",
                          "VPN активирован на 1 час. Оплатите подписку для продления.", "stars",
                          "open"}));
    // The hour's key came from the answer, was bound to this computer and runs in the engine.
    QCOMPARE(w.logged(QStringLiteral("/vpn-keys/emergency-access")).size(), 1);
    QCOMPARE(w.session.user->subscriptionPlan, QStringLiteral("emergency"));
    QVERIFY(w.state().currentKey.has_value());
    // Connected at the moment of opening, and by the next check still connected once the flow has
    // ended.
    QCOMPARE(statusAtOpen, VpnStatus::connected);
    QCOMPARE(w.state().vpnStatus, VpnStatus::connected);
    const std::optional<Json> cache = w.run(w.env.secure->getKeyCache());
    QVERIFY(cache && cache->contains("connection_key"));
    QCOMPARE(screen.opened.first().scheme(), QStringLiteral("tg"));
    // For a user id of 7 the query would hold start=pay_plan_3_7: the plan's code, then the
    // account.
    QVERIFY(screen.opened.first().query().contains(
        QStringLiteral("start=pay_plan_3_%1").arg(w.userId)));
    QCOMPARE(sub.state().devices.size(), 1);
    // The tunnel is taken down before the world that owns the engine is destroyed.
    w.run(w.home->disconnect());
  }
};

QTEST_GUILESS_MAIN(TestSubscriptionEmergency)
#include "tst_subscription_emergency.moc"
