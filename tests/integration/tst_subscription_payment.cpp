// The payment flow against the reference backend, driven through a scripted screen: the quote
// and the order dialog, the emergency hour for an expired subscription with its time limits,
// the Stars explanation and opening the payment bot.
#include "features/subscription/payment_coordinator.h"
#include "subscription_world.h"

#include <QJsonDocument>

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// Handed to the coordinator as the bot name. The expected links in the tests below spell the same
// name out, so changing it here alone makes those comparisons fail.
const QString kBot = QStringLiteral("LiranoVpnBot");

// The subscription screen as the flow sees it: scripted answers, every call recorded with the
// virtual time it came at.
class ScriptedScreen final : public PaymentScreen {
public:
  // The clock is kept by reference and read at every event, so it has to outlive the screen.
  explicit ScriptedScreen(Clock &clock) : m_clock(clock) {}

  bool shown = true;
  // The default answers lead along the longest path: order, emergency activation, explanation,
  // bot. A test overrides just the answer it is about; std::nullopt stands for a dialog dismissed
  // without a choice.
  std::optional<OrderChoice> orderAnswer = OrderChoice::stars;
  std::optional<EmergencyChoice> offerAnswer = EmergencyChoice::activate;
  std::optional<bool> starsAnswer = true;
  // What openUrl does with a link: ok returns true, refuse returns false and fail throws. The two
  // failing forms are separate because the flow has to survive both.
  enum class Open { ok, refuse, fail };
  Open appLink = Open::ok;
  Open webLink = Open::ok;
  // Runs when the named event is recorded ("spinner", "order", ...), e.g. to leave the screen.
  std::function<void(const QString &)> onEvent;

  // Runs in step with times: note() appends to both, and timeOf() uses an index from one in the
  // other. Clearing only this list breaks the pairing, so timeOf() must not be used after that.
  QStringList events;
  QList<qint64> times; // monotonic ms of each event
  std::optional<OrderSummary> order;
  QList<QUrl> opened;

  // Gives the time of the first occurrence, or -1 if the event was never recorded. Since -1 would
  // quietly skew a subtraction, tests compare the event list as well or rely on an exact
  // difference.
  qint64 timeOf(const QString &event) const {
    const auto i = events.indexOf(event);
    return i < 0 ? -1 : times.at(i);
  }

  bool isShown() const override { return shown; }
  void showSpinner() override { note(QStringLiteral("spinner")); }
  void closeSpinner() override { note(QStringLiteral("spinner closed")); }
  // The summary is stored before the event is noted, so an onEvent callback can already read it.
  // The answer is read after the note, so a callback could still change it.
  QCoro::Task<std::optional<OrderChoice>> askOrder(OrderSummary summary) override {
    order = summary;
    note(QStringLiteral("order"));
    co_return std::optional<OrderChoice>(orderAnswer);
  }
  QCoro::Task<std::optional<EmergencyChoice>> askEmergencyOffer() override {
    note(QStringLiteral("offer"));
    co_return std::optional<EmergencyChoice>(offerAnswer);
  }
  void showOverlay() override { note(QStringLiteral("overlay")); }
  void closeOverlay() override { note(QStringLiteral("overlay closed")); }
  // A failed QCOMPARE normally returns from this function, so a wrong duration also leaves the
  // snack bar out of the recorded events.
  void showSnackBar(QString text, Millis duration) override {
    QCOMPARE(duration, 4000ms);
    note(QStringLiteral("snack: ") + text);
  }
  QCoro::Task<std::optional<bool>> askStarsExplanation() override {
    note(QStringLiteral("stars"));
    co_return std::optional<bool>(starsAnswer);
  }
  // The attempt is recorded before its outcome is decided, so refused and throwing links appear in
  // events and opened too. The fallback test depends on that.
  bool openUrl(const QUrl &url, UrlTarget target) override {
    const bool app = target == UrlTarget::systemDefault;
    note(app ? QStringLiteral("open app") : QStringLiteral("open web"));
    opened.append(url);
    const Open how = app ? appLink : webLink;
    if (how == Open::fail)
      throw std::runtime_error("no handler");
    return how == Open::ok;
  }

private:
  // Both lists are filled before the callback runs, so a callback sees the event it is reacting to
  // together with its time.
  void note(const QString &event) {
    events.append(event);
    times.append(m_clock.monotonicMs());
    // Most tests set no callback, and calling an empty std::function would throw.
    if (onEvent)
      onEvent(event);
  }
  Clock &m_clock;
};

// The session and connection controllers as the flow reaches them: each operation recorded,
// each taking as long as the test says (virtual time).
struct FakeControllers {
  // The coroutines below use this reference after they resume, so both the clock and this object
  // must stay alive until the last sleep has ended.
  Clock &clock;
  std::optional<User> user{};
  bool connected = false;
  bool hasKey = false;
  // Zero by default, so an operation costs no virtual time unless a test gives it some. Elapsed
  // times can then be compared exactly.
  Millis refreshTakes{0}, keyTakes{0}, connectTakes{0};
  bool keyFails = false;
  QStringList calls{};
  qint64 connectedAt = -1;

  // The call is listed before the sleep. An operation the flow has stopped waiting for is
  // therefore still visible in calls, which shows that it was started and not that it finished.
  QCoro::Task<> refreshProfile() {
    calls << QStringLiteral("refreshProfile");
    co_await clock.sleep(refreshTakes);
  }
  // hasKey turns true only after the full delay and only without a failure. While the load is
  // still sleeping, or after it has thrown, the flow sees an account without a key.
  QCoro::Task<> loadExistingKey() {
    calls << QStringLiteral("loadExistingKey");
    co_await clock.sleep(keyTakes);
    if (keyFails)
      throw std::runtime_error("no key");
    hasKey = true;
  }
  // connected and connectedAt change together at the end of the delay, so a test can measure from
  // the moment the connection was up and not from the moment it was requested.
  QCoro::Task<> connect() {
    calls << QStringLiteral("connect");
    co_await clock.sleep(connectTakes);
    connected = true;
    connectedAt = clock.monotonicMs();
  }
};

// A signed-in account, the flow, its screen and the fake controllers. The subscription reload
// is the real controller.
struct Flow {
  // Declared first so that it is destroyed last: the notifier, the fakes, the coordinator and the
  // screen below all use its server, clock or storage.
  SubscriptionWorld w;
  std::unique_ptr<SubscriptionNotifier> subscription;
  FakeControllers fakes{w.env.clock};
  std::unique_ptr<PaymentCoordinator> coordinator;
  ScriptedScreen screen{w.env.clock};
  // Counts the reloads the flow asked for, at the moment of asking; it says nothing about whether
  // they finished.
  int reloads = 0;

  // The hooks capture this, so a Flow must stay at one address; the test class holds it through a
  // unique_ptr. No user is set here, so hooks.currentUser returns an empty optional until
  // setUser() is called.
  Flow() {
    w.signIn();
    subscription = w.notifier();
    PaymentHooks hooks;
    hooks.currentUser = [this] { return fakes.user; };
    hooks.refreshProfile = [this] { return fakes.refreshProfile(); };
    // Counts the request and then hands back the real notifier's task, so the flow waits for
    // actual backend answers here, unlike with the faked profile and key.
    hooks.reloadSubscription = [this] {
      ++reloads;
      return subscription->load();
    };
    hooks.loadExistingKey = [this] { return fakes.loadExistingKey(); };
    hooks.connectVpn = [this] { return fakes.connect(); };
    hooks.vpnConnected = [this] { return fakes.connected; };
    hooks.hasCurrentKey = [this] { return fakes.hasKey; };
    coordinator = std::make_unique<PaymentCoordinator>(PaymentDeps{
        *w.api, w.fingerprint, *w.env.secure, w.env.clock, kBot, QStringLiteral("t.me"), hooks});
  }
  ~Flow() {
    // Operations the flow stopped waiting for still run; let them end before the world goes.
    w.env.clock.advance(120s);
    // The longest fake delay in these tests is 60 s, so the 120 s above outlasts each of them
    // before the notifier is settled.
    SubscriptionWorld::settle(*subscription);
  }

  // A client-side user whose subscription ends `days` from the virtual now (negative: ended).
  void setUser(const QString &plan, int days) {
    // Changes only what the flow is told about the user; the backend keeps its own record. The
    // device limit is 4 whatever plan is given, and a fake profile refresh does not alter this
    // user.
    User u;
    u.id = w.userId;
    u.username = QStringLiteral("ivan");
    u.subscriptionPlan = plan;
    u.maxDevices = 4;
    u.subscriptionExpiresAt = w.env.clock.now().addDays(days);
    fakes.user = u;
  }
  // The backend's view of the same subscription (its own real clock).
  void setServerPlan(const QString &plan, int days) {
    // The client's dates follow the virtual clock and the server's follow the real one, so an
    // expiry is passed as a day offset to both setters instead of as one shared date.
    w.server.setSubscription(w.userId, plan, QDateTime::currentDateTime().addDays(days));
  }

  // Runs a whole payment to its end. Tests that must act while the flow is waiting use the onEvent
  // callback or start the coroutine themselves.
  void pay(const QString &planCode) { w.run(coordinator->handlePayment(plan(planCode), screen)); }

  // Looks the code up among the plans the notifier has loaded. Otherwise it builds a stand-alone
  // plan named after its code and priced 100, so a test that checks a real plan name loads the
  // subscription first.
  Plan plan(const QString &code) const {
    for (const Plan &p : subscription->state().plans)
      if (p.code == code)
        return p;
    Plan p; // not on sale
    p.code = code;
    p.name = code;
    p.price = 100;
    return p;
  }

  QString appLink() const { return QStringLiteral("tg://resolve?domain=%1&start=pay_%2_%3"); }
};

} // namespace

class TestSubscriptionPayment : public QObject {
  Q_OBJECT
private slots:
  // Qt Test calls this before each test function and each data row, so no account, event or clock
  // time carries over. Destroying the Flow in cleanup() also drains its pending operations.
  void init() { m_flow = std::make_unique<Flow>(); }
  void cleanup() { m_flow.reset(); }

  void quoteFailureShowsASnackBar() {
    // The backend does not know plan_9, so the quote fails. The spinner has to be closed before
    // the message appears, and no order dialog may follow.
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), 10);
    f.pay(QStringLiteral("plan_9"));
    QCOMPARE(f.screen.events,
             (QStringList{"spinner", "spinner closed", "snack: Ошибка: Тариф не найден"}));
  }

  void renewalWithDiscountThenCancel() {
    Flow &f = *m_flow;
    f.w.run(f.subscription->load());
    f.w.server.addPromoCode(QStringLiteral("PERM10"), 10);
    // The code is applied straight through the API, so the discount exists on the backend before
    // the flow asks for its quote.
    f.w.run(f.w.api->applyPromoCode(QStringLiteral("PERM10")));
    f.setServerPlan(QStringLiteral("plan_4"), 12);
    // The same plan with 12 days left makes this a renewal, and the remaining days are kept: 12 +
    // 30 = 42 in the total line below.
    f.setUser(QStringLiteral("plan_4"), 12);
    f.screen.orderAnswer = OrderChoice::cancel;
    f.pay(QStringLiteral("plan_4"));

    QVERIFY(f.screen.order);
    const OrderSummary &o = *f.screen.order;
    QCOMPARE(o.title, QStringLiteral("Продление: Стандарт"));
    QCOMPARE(o.planLine, QStringLiteral("4 устройств · 30 дней"));
    QCOMPARE(o.totalLine, QStringLiteral("Итого: 42 дн. · 4 устр."));
    // A discount gives two lines, the full price struck through and the reduced one. Ten percent
    // off 199 is 179.1, shown as 179.
    QCOMPARE(o.priceLines,
             (QList<PriceLine>{
                 {QStringLiteral("Цена: 199₽"), PriceLine::Style::struck},
                 {QStringLiteral("Со скидкой: 179₽"), PriceLine::Style::discounted}}));
    // The query carries the plan code and nothing else, so the discount in the quote comes from
    // the backend's own record of the account.
    QCOMPARE(
        f.w.logged(QStringLiteral("/payments/calculate-price")).first().value("query").toString(),
        QStringLiteral("plan_code=plan_4"));
    // "Отмена" ends the flow.
    QCOMPARE(f.screen.events, (QStringList{"spinner", "spinner closed", "order"}));
  }

  void upgradeConnectsFirstThenOpensTheBot() {
    Flow &f = *m_flow;
    f.w.run(f.subscription->load());
    f.setServerPlan(QStringLiteral("plan_3"), 12);
    f.setUser(QStringLiteral("plan_3"), 12);
    // With a key present and no connection, the flow is expected to connect before it opens the
    // bot.
    f.fakes.hasKey = true;
    // A delay different from the 1000 ms pause checked below. Measured from the start of
    // connecting, the gap would be 3500 ms, so the check can tell the two apart.
    f.fakes.connectTakes = 2500ms;
    f.pay(QStringLiteral("plan_6"));

    const OrderSummary &o = *f.screen.order;
    QVERIFY(o.quote.isUpgrade);
    QCOMPARE(o.title, QStringLiteral("Улучшение подписки"));
    // An upgrade does not carry the old days over: 12 days are left on plan_3, yet the total is 30
    // and not 42.
    QCOMPARE(o.totalDays, 30);
    QCOMPARE(o.priceLines.size(), 1);
    QCOMPARE(o.priceLines.first().style, PriceLine::Style::accent);
    QVERIFY(o.priceLines.first().text.startsWith(QStringLiteral("Доплата за улучшение: ")));

    // Active user: no emergency offer; the VPN is connected before Telegram is opened.
    QCOMPARE(f.screen.events,
             (QStringList{"spinner", "spinner closed", "order", "stars", "open app"}));
    // The key was already there, so it is not loaded again and the profile is not refreshed.
    QCOMPARE(f.fakes.calls, QStringList{"connect"});
    // The bot opens one second after the connection is up, with connectedAt as the starting point.
    QCOMPARE(f.screen.timeOf("open app") - f.fakes.connectedAt, 1000);
    // The start parameter is made of pay, the plan code and the user id, joined by underscores.
    QCOMPARE(
        f.screen.opened.first().toString(),
        QStringLiteral("tg://resolve?domain=LiranoVpnBot&start=pay_plan_6_%1").arg(f.w.userId));
  }

  void connectedOrKeylessUserIsNotConnected() {
    // Two runs cover the two reasons not to connect: the VPN is already up, or there is no key to
    // connect with. Both still have to reach the bot, hence the count of two at the end.
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), 12);
    f.fakes.connected = true;
    f.fakes.hasKey = true;
    f.pay(QStringLiteral("plan_4"));
    f.fakes.connected = false;
    f.fakes.hasKey = false;
    f.pay(QStringLiteral("plan_4"));
    QVERIFY(f.fakes.calls.isEmpty());
    QCOMPARE(f.screen.events.count(QStringLiteral("open app")), 2);
  }

  void noUserIsNeverOfferedTheEmergencyHour() {
    // setUser() is not called, so the flow has no user at all. That must not be treated as an
    // expired subscription, and the link then ends in an underscore with no id after it.
    Flow &f = *m_flow;
    f.w.run(f.subscription->load());
    f.pay(QStringLiteral("plan_6"));
    QVERIFY(!f.screen.events.contains(QStringLiteral("offer")));
    QCOMPARE(f.screen.order->title, QStringLiteral("Покупка: Максимум"));
    QCOMPARE(f.screen.opened.first().toString(),
             QStringLiteral("tg://resolve?domain=LiranoVpnBot&start=pay_plan_6_"));
  }

  void expiredCurrentPlanIsAPurchase() {
    Flow &f = *m_flow;
    f.w.run(f.subscription->load());
    // The plan code matches the one being bought, but it ended two days ago. The order is
    // therefore titled as a purchase instead of a renewal, and no days are added to the 30.
    f.setUser(QStringLiteral("plan_4"), -2);
    f.screen.offerAnswer = EmergencyChoice::cancel;
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(f.screen.order->title, QStringLiteral("Покупка: Стандарт"));
    QCOMPARE(f.screen.order->totalDays, 30);
    QCOMPARE(f.screen.events, (QStringList{"spinner", "spinner closed", "order", "offer"}));
  }

  void skipGoesStraightToTheBot() {
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), -2);
    // A usable key is present on purpose: skipping the offer must not connect, show the
    // explanation or send an emergency request, even though connecting would be possible.
    f.fakes.hasKey = true;
    f.screen.offerAnswer = EmergencyChoice::skip;
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(f.screen.events,
             (QStringList{"spinner", "spinner closed", "order", "offer", "open app"}));
    QVERIFY(f.fakes.calls.isEmpty());
    QCOMPARE(f.w.server.requestCount(QStringLiteral("/vpn-keys/emergency-access")), 0);
  }

  void dismissedOfferEndsTheFlow() {
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), -2);
    // Closing the offer without a choice acts like cancel and not like skip, so the bot is not
    // opened.
    f.screen.offerAnswer = std::nullopt;
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(f.screen.events.last(), QStringLiteral("offer"));
    QVERIFY(f.screen.opened.isEmpty());
  }

  void emergencyActivation() {
    Flow &f = *m_flow;
    f.setServerPlan(QStringLiteral("plan_4"), -2);
    f.setUser(QStringLiteral("plan_4"), -2);
    // The screen's default answers accept the offer and the explanation, so this one call passes
    // through every step checked below.
    f.pay(QStringLiteral("plan_4"));

    QCOMPARE(
        f.screen.events,
        (QStringList{"spinner", "spinner closed", "order", "offer", "overlay", "overlay closed",
                     "snack: VPN активирован на 1 час. Оплатите подписку для продления.", "stars",
                     "open app"}));
    // The request must identify this device, so its JSON body is read back from the server's log
    // and compared with the world's device data.
    const QJsonObject body =
        QJsonDocument::fromJson(f.w.logged(QStringLiteral("/vpn-keys/emergency-access"))
                                    .first()
                                    .value("body")
                                    .toString()
                                    .toUtf8())
            .object();
    QCOMPARE(body.value("device_id").toString(), f.w.deviceId);
    QCOMPARE(body.value("device_name").toString(), f.w.deviceName);
    QCOMPARE(body.value("platform").toString(), QStringLiteral("windows"));

    // The hour's key is cached for the connection controller.
    const Json cache = *f.w.run(f.w.env.secure->getKeyCache());
    QVERIFY(cache["connection_key"].get<std::string>().starts_with("vless://"));
    QVERIFY(cache["is_active"] == true);
    // The exact size makes the test fail if another field is added to the cached entry.
    QCOMPARE(int(cache.size()), 2);

    // The order matters: connecting needs the key that loadExistingKey provides, so it comes last.
    QCOMPARE(f.fakes.calls, (QStringList{"refreshProfile", "loadExistingKey", "connect"}));
    // Goes through the counting hook; the fakes do not list this reload among their calls.
    QCOMPARE(f.reloads, 1);
    QCOMPARE(f.subscription->state().plans.size(), 4); // the real reload ran
    // Connected by the activation: the Stars step does not connect again.
    QCOMPARE(f.fakes.calls.count(QStringLiteral("connect")), 1);
  }

  void emergencyRefusedByTheBackend() {
    Flow &f = *m_flow;
    f.setServerPlan(QStringLiteral("plan_4"), -2);
    f.setUser(QStringLiteral("plan_4"), -2);
    f.pay(QStringLiteral("plan_4"));
    // Leaves only the second attempt in the lists. The times are not cleared, so timeOf() cannot
    // be used from here on.
    f.screen.events.clear();
    f.fakes.calls.clear();
    // Once a month: the second request is refused with a detail.
    f.setServerPlan(QStringLiteral("plan_4"), -2);
    // The client's user is still the expired one set above, so the offer is made again and
    // accepted by default.
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(
        f.screen.events,
        (QStringList{"spinner", "spinner closed", "order", "offer", "overlay", "overlay closed",
                     "snack: Экстренный доступ уже использован в этом месяце"}));
    // A refusal stops everything that follows an activation: no profile refresh, no key load and
    // no connection. The event list above likewise ends at the snack bar, without the explanation.
    QVERIFY(f.fakes.calls.isEmpty());
  }

  void emergencyHttpFailureShowsTheDetail() {
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), -2);
    f.w.server.failNext(QStringLiteral("/vpn-keys/emergency-access"), 1, 502);
    f.pay(QStringLiteral("plan_4"));
    // Skips the first four events (spinner, spinner closed, order, offer) and checks what happens
    // from the overlay on. The overlay must close before the message.
    QCOMPARE(f.screen.events.mid(4),
             (QStringList{"overlay", "overlay closed", "snack: Injected failure"}));
  }

  void emergencyConnectionFailure() {
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), -2);
    // The connection is dropped, so there is no HTTP answer to take a detail from and the fixed
    // text is shown instead.
    f.w.server.dropNext(QStringLiteral("/vpn-keys/emergency-access"), 5);
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(f.screen.events.mid(4),
             (QStringList{"overlay", "overlay closed",
                          "snack: Не удалось активировать. Повторите позже."}));
  }

  // The request is given 20 seconds; the answer may still come later and is ignored.
  void emergencyRequestTimeLimit() {
    Flow &f = *m_flow;
    f.setUser(QStringLiteral("plan_4"), -2);
    // Far above the 20-second limit, so the request is still unanswered when the flow gives up.
    f.w.server.setLatency(QStringLiteral("/vpn-keys/emergency-access"), 60000);
    bool done = false;
    // A named closure: the coroutine reads its captures through it while it runs.
    auto start = [&]() -> QCoro::Task<> {
      co_await f.coordinator->handlePayment(f.plan(QStringLiteral("plan_4")), f.screen);
      done = true;
    };
    // Started without w.run() so that the loop below can move the clock by hand. The task is kept
    // in a variable while the coroutine runs.
    auto running = start();
    // Virtual time must not move until the request is at the server; otherwise the limit could
    // pass before there was anything to wait for.
    QVERIFY(waitUntil(
        [&] { return f.w.server.requestCount(QStringLiteral("/vpn-keys/emergency-access")) > 0; }));
    // Time moves on while the request hangs at the server.
    while (!done && f.w.env.clock.monotonicMs() < 60000) {
      // Twenty seconds are 80 steps of 250 ms, so the limit falls exactly on a step. The short
      // real wait after each step lets the event loop run the coroutine, and the 60000 bound ends
      // the loop if the flow never gives up.
      f.w.env.clock.advance(250ms);
      QTest::qWait(1);
    }
    QVERIFY(done);
    QCOMPARE(f.screen.events.last(),
             QStringLiteral("snack: Не удалось активировать. Повторите позже."));
    // Measured from the overlay, because it is shown just before the request is waited for.
    QCOMPARE(f.screen.timeOf("snack: Не удалось активировать. Повторите позже.") -
                 f.screen.timeOf("overlay"),
             20000);
    // A late answer must not lead to a refresh, a key load or a connection.
    QVERIFY(f.fakes.calls.isEmpty());
  }

  // Slow reloads and a slow key stop the waiting, not the flow.
  void slowReloadAndKey() {
    Flow &f = *m_flow;
    f.setServerPlan(QStringLiteral("plan_4"), -2);
    f.setUser(QStringLiteral("plan_4"), -2);
    // Both delays are far longer than the flow is willing to wait, so the measured time shows its
    // own limits and not the fakes' speed.
    f.fakes.refreshTakes = 60s;
    f.fakes.keyTakes = 60s;
    // Declining the explanation ends the flow there, which keeps "stars" as the last event.
    f.screen.starsAnswer = false;
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(f.screen.events.last(), QStringLiteral("stars"));
    const QString snack =
        QStringLiteral("snack: VPN активирован на 1 час. Оплатите подписку для продления.");
    QVERIFY(f.screen.events.contains(snack));
    // 5 seconds for the reloads, 5 for the key; connecting is skipped.
    QCOMPARE(f.screen.timeOf(snack) - f.screen.timeOf("overlay"), 10000);
    // Both operations were started even though neither was waited for to the end. The key load is
    // still asleep, so hasKey is false and connect is missing.
    QCOMPARE(f.fakes.calls, (QStringList{"refreshProfile", "loadExistingKey"}));
  }

  void slowConnectAndFailedKey_data() {
    QTest::addColumn<bool>("keyFails");
    // Virtual milliseconds between the overlay and the success message.
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QStringList>("calls");
    // The connection takes 60 s and the flow waits 10 s of it; the refresh and the key cost
    // nothing.
    QTest::newRow("connect slower than 10 s")
        << false << 10000 << QStringList{"refreshProfile", "loadExistingKey", "connect"};
    // The key load throws without any delay, so no time passes and connect is never reached. The
    // success message still appears, because the hour itself was granted.
    QTest::newRow("key fails") << true << 0 << QStringList{"refreshProfile", "loadExistingKey"};
  }
  void slowConnectAndFailedKey() {
    QFETCH(bool, keyFails);
    Flow &f = *m_flow;
    f.setServerPlan(QStringLiteral("plan_4"), -2);
    f.setUser(QStringLiteral("plan_4"), -2);
    f.fakes.connectTakes = 60s;
    f.fakes.keyFails = keyFails;
    f.screen.starsAnswer = std::nullopt;
    f.pay(QStringLiteral("plan_4"));
    const QString snack =
        QStringLiteral("snack: VPN активирован на 1 час. Оплатите подписку для продления.");
    // The cast matters: QTEST needs the value to have the column's type, int, while timeOf()
    // returns qint64.
    QTEST(int(f.screen.timeOf(snack) - f.screen.timeOf("overlay")), "elapsed");
    QTEST(f.fakes.calls, "calls");
    QVERIFY(f.screen.opened.isEmpty()); // the explanation was dismissed
  }

  void openingFallsBackToTheWebLink() {
    Flow &f = *m_flow;
    using Open = ScriptedScreen::Open;
    // No user is set in this test, so both links end right after the plan code's underscore.
    const QUrl app(QStringLiteral("tg://resolve?domain=LiranoVpnBot&start=pay_plan_4_"));
    const QUrl web(QStringLiteral("https://t.me/LiranoVpnBot?start=pay_plan_4_"));
    // A link that is refused and one that throws must both lead to the web link. Only opened is
    // cleared on each pass, so the events are checked by their last two entries.
    for (const Open how : {Open::refuse, Open::fail}) {
      f.screen.opened.clear();
      f.screen.appLink = how;
      f.screen.webLink = Open::fail; // ignored as well
      f.pay(QStringLiteral("plan_4"));
      QCOMPARE(f.screen.opened, (QList<QUrl>{app, web}));
      QCOMPARE(f.screen.events.mid(f.screen.events.size() - 2),
               (QStringList{"open app", "open web"}));
    }
    f.screen.opened.clear();
    // webLink is still set to fail, but once the app link opens, the web link is not tried at all.
    f.screen.appLink = Open::ok;
    f.pay(QStringLiteral("plan_4"));
    QCOMPARE(f.screen.opened, QList<QUrl>{app});
  }

  // Leaving the screen during any wait ends the flow silently.
  void leavingTheScreenStopsTheFlow_data() {
    // leaveAt names the event at which the screen disappears; lastEvent is the final one allowed.
    // A spinner or overlay still has to be closed after leaving, while a dialog is followed by
    // nothing.
    QTest::addColumn<QString>("leaveAt");
    QTest::addColumn<QString>("lastEvent");
    // clang-format off
    QTest::newRow("during the quote") << "spinner" << "spinner closed";
    QTest::newRow("in the order dialog") << "order" << "order";
    QTest::newRow("in the offer") << "offer" << "offer";
    QTest::newRow("under the overlay") << "overlay" << "overlay closed";
    QTest::newRow("in the explanation") << "stars" << "stars";
    // clang-format on
  }
  void leavingTheScreenStopsTheFlow() {
    QFETCH(QString, leaveAt);
    Flow &f = *m_flow;
    f.setServerPlan(QStringLiteral("plan_4"), -2);
    f.setUser(QStringLiteral("plan_4"), -2);
    f.screen.offerAnswer = EmergencyChoice::activate;
    // The screen goes away while the event is being recorded, before the step has finished. The
    // scripted dialogs still return their normal answers, so the flow can notice only by asking
    // isShown() after the wait.
    f.screen.onEvent = [&](const QString &e) {
      if (e == leaveAt)
        f.screen.shown = false;
    };
    f.pay(QStringLiteral("plan_4"));
    QTEST(f.screen.events.last(), "lastEvent");
    QVERIFY(f.screen.opened.isEmpty());
    // Looks only at what follows the moment of leaving. In the explanation row the activation
    // message came earlier and is legitimate.
    const QStringList after = f.screen.events.mid(f.screen.events.indexOf(leaveAt));
    QVERIFY(!after.join(u'|').contains(QStringLiteral("snack")));
  }

private:
  std::unique_ptr<Flow> m_flow;
};

// Runs on a QCoreApplication without a display, which is enough because the screen is scripted.
QTEST_GUILESS_MAIN(TestSubscriptionPayment)
#include "tst_subscription_payment.moc"
