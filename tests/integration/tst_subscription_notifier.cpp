// The subscription controller against the reference backend: creation from the cache, the four
// requests of a load and their failure rules, the apply step (discounts, referral notices,
// cache), the price step, binding, unbinding and the promo result.
#include "core/storage/pref_keys.h"
#include "features/context/app_context.h"
#include "subscription_world.h"

#include <QJsonDocument>

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

// nlohmann's parse throws on malformed text, so a typing error in a literal stops the test instead
// of turning into an empty value.
Json parse(const char *text) {
  return Json::parse(text);
}

// A start-up bundle with the given referral and promo summaries and the seeded plans' shape.
Json bundle(Json referral = Json::object(), Json promo = Json::object(), Json plans = parse(R"([
              {"id":1,"code":"trial","name":"Пробный период","max_devices":2,"price":0,"period_days":2,"is_trial":true},
              {"id":2,"code":"plan_3","name":"Базовый","max_devices":3,"price":149,"period_days":30,"is_trial":false}
            ])")) {
  // The device list is empty and the default plans are two, where the server lists four. The
  // number of plans in the state therefore tells which source was applied.
  Json b = Json::object();
  b["plans"] = std::move(plans);
  b["devices"] = Json::array();
  b["referral"] = std::move(referral);
  b["promo"] = std::move(promo);
  return b;
}

// Every record the notifier publishes, in order.
struct History {
  // Begins with the first change after construction; the state at that moment is not recorded.
  // Tests make the History after settle(), so that states.first() belongs to the action they start
  // next.
  QList<SubscriptionState> states;
  // The connection captures this, so a History must not be copied or moved while the notifier can
  // still publish.
  explicit History(SubscriptionNotifier &n) {
    QObject::connect(&n, &NotifierBase::changed, &n, [this, &n] { states.append(n.state()); });
  }
  // False for an empty history, so a negated call also passes when nothing was published.
  bool any(const std::function<bool(const SubscriptionState &)> &pred) const {
    return std::any_of(states.begin(), states.end(), pred);
  }
};

// A missing key, unreadable text and JSON that is not an array all come out as an empty array.
QJsonArray storedArray(PreferenceStore &store, const QString &key) {
  return QJsonDocument::fromJson(store.getString(key).value_or(QString()).toUtf8()).array();
}

} // namespace

// Each test builds its own SubscriptionWorld, with its own server and store, and then a notifier
// on top. The notifier reads the cached values when it is made, so whatever a test puts in the
// store has to be there first. A load and its price request end separately: run() waits for the
// load, settle() for what it leaves running, and prices are checked after the second.
class TestSubscriptionNotifier : public QObject {
  Q_OBJECT
private slots:
  void firstLoadFillsTheRecordPricesAndCache() {
    SubscriptionWorld w;
    w.signIn();
    // Left over from an earlier account: removed when the new summary has no source.
    w.env.store->setString(keys::cachedDiscountSource, QStringLiteral("referrer"));
    auto n = w.notifier();
    // The first settle lets the work begun at creation finish; the device id is compared after it.
    QVERIFY(SubscriptionWorld::settle(*n));
    QCOMPARE(n->state().currentDeviceId, w.deviceId);
    QVERIFY(!n->state().isLoading);
    QVERIFY(!n->state().discountSource); // a cached discount of 0 restores nothing

    History h(*n);
    w.run(n->load());
    QVERIFY(h.states.first().isLoading); // no plans yet: the skeleton shows
    QCOMPARE(n->state().plans.size(), 4);
    QCOMPARE(n->state().plans.first().code, QStringLiteral("trial"));
    QVERIFY(!n->state().isLoading);
    QVERIFY(!n->state().error);
    QVERIFY(n->state().devices.isEmpty());
    QCOMPARE(n->state().discountPercent, 0);
    // One request for each part of the load, with no repeats.
    for (const char *path :
         {"/plans/list", "/vpn-keys/devices", "/referrals/my", "/promo-codes/my"})
      QCOMPARE(w.server.requestCount(QString::fromLatin1(path)), 1);
    QVERIFY(
        w.logged(QStringLiteral("/vpn-keys/devices")).first().value("query").toString().isEmpty());

    // Prices come afterwards, for every plan but the trial.
    QVERIFY(SubscriptionWorld::settle(*n));
    QCOMPARE(
        w.logged(QStringLiteral("/payments/calculate-prices")).first().value("query").toString(),
        QStringLiteral("plan_codes=plan_3,plan_4,plan_6"));
    QCOMPARE(n->state().planPriceInfo.keys(),
             (QList<QString>{QStringLiteral("plan_3"), QStringLiteral("plan_4"),
                             QStringLiteral("plan_6")}));
    // The server's figures are kept as raw JSON under the plan's code, so they are read by field
    // name here.
    QCOMPARE(n->state().planPriceInfo.value(QStringLiteral("plan_4"))["final_price"].get<int>(),
             199);

    // The cache for the next start.
    const QJsonArray plans = storedArray(*w.env.store, keys::cachedPlans);
    QCOMPARE(plans.size(), 4);
    // QJsonObject sorts its keys, so the list is alphabetical. It checks which fields are stored,
    // not the order in which they were written.
    QCOMPARE(plans.at(1).toObject().keys(),
             (QStringList{"code", "description", "id", "is_trial", "max_devices", "name",
                          "period_days", "price"}));
    // An empty list is written out as "[]" rather than skipped, so a new load replaces whatever
    // devices were cached before.
    QCOMPARE(w.env.store->getString(keys::cachedDevices), QStringLiteral("[]"));
    QCOMPARE(w.env.store->getInt(keys::cachedDiscountPercent), 0);
    QVERIFY(!w.env.store->contains(keys::cachedDiscountSource));
    QCOMPARE(w.env.store->getInt(keys::prevReferralCount), 0);

    // A second controller (the next run) starts with the cached plans, without a skeleton.
    auto next = w.notifier();
    // Checked before any load or settle: these plans can come from nowhere but the store.
    QCOMPARE(next->state().plans.size(), 4);
    History h2(*next);
    w.run(next->load());
    // isLoading is raised for an empty screen; with cached plans the load must run without ever
    // showing it.
    QVERIFY(!h2.any([](const SubscriptionState &s) { return s.isLoading; }));
    QVERIFY(SubscriptionWorld::settle(*next));
  }

  void cacheReadAtCreation() {
    SubscriptionWorld w;
    PreferenceStore &store = *w.env.store;
    // The entry has no max_devices on purpose; the check below expects 3 in its place.
    store.setString(keys::cachedPlans,
                    QStringLiteral(R"([{"id":2,"code":"plan_3","name":"Базовый","price":149}])"));
    // "x" is a field with no meaning to the program. It must survive in raw, which holds the
    // device as it was stored.
    store.setString(keys::cachedDevices, QStringLiteral(R"([{"device_id":"a","x":1}])"));
    store.setInt(keys::cachedDiscountPercent, 10);
    store.setString(keys::cachedDiscountSource, QStringLiteral("referrer"));
    {
      auto n = w.notifier();
      QCOMPARE(n->state().plans.size(), 1);
      QCOMPARE(n->state().plans.first().maxDevices, 3);
      QCOMPARE(n->state().devices.size(), 1);
      QCOMPARE(n->state().devices.first().raw["x"].get<int>(), 1);
      QCOMPARE(n->state().discountPercent, 10);
      QCOMPARE(n->state().discountSource, QStringLiteral("referrer"));
      // Settled inside the block, so nothing is left running when the notifier is destroyed at its
      // end.
      QVERIFY(SubscriptionWorld::settle(*n));
    }
    // An unreadable device cache stops the reading there; the plans read before it stay.
    store.setString(keys::cachedDevices, QStringLiteral("not json"));
    {
      auto n = w.notifier();
      QCOMPARE(n->state().plans.size(), 1);
      QVERIFY(n->state().devices.isEmpty());
      // The store still holds 10 from above. The result is 0 because the discount is read after
      // the devices, and reading stopped there.
      QCOMPARE(n->state().discountPercent, 0);
      QVERIFY(SubscriptionWorld::settle(*n));
    }
    // A plan of the wrong shape: nothing at all.
    store.setString(keys::cachedPlans, QStringLiteral(R"([{"id":"two"}])"));
    auto n = w.notifier();
    QVERIFY(n->state().plans.isEmpty());
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void reloadWhereOnlyDevicesFail() {
    SubscriptionWorld w;
    w.signIn();
    w.server.addPromoCode(QStringLiteral("PERM5"), 5);
    // 7 percent for two purchases; the code before it has no such limit. The server keeps the two
    // kinds apart and the state shows both.
    w.server.addPromoCode(QStringLiteral("TEMP7"), 7, 2);
    w.run(w.api->applyPromoCode(QStringLiteral("PERM5")));
    w.run(w.api->applyPromoCode(QStringLiteral("TEMP7")));
    w.run(w.api->bindDevice(w.deviceId, w.deviceName, QStringLiteral("computer")));
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    w.run(n->load());
    QCOMPARE(n->state().devices.size(), 1);
    QVERIFY(n->state().isCurrentDeviceBound());
    // The permanent and the temporary code add up: 5 + 7 = 12.
    QCOMPARE(n->state().discountPercent, 12);
    QCOMPARE(n->state().promoPermanentPercent, 5);
    QCOMPARE(n->state().promoTempPercent, 7);
    QCOMPARE(n->state().promoTempLabel, QStringLiteral("на 2 покупок"));
    QVERIFY(SubscriptionWorld::settle(*n));

    // One answer of 500 for the devices, while the other three requests of the same load succeed.
    w.server.failNext(QStringLiteral("/vpn-keys/devices"), 1, 500);
    w.run(n->load());
    // The device shown before is dropped, not kept: a failed device request counts as an empty
    // list. This computer therefore appears unbound until a later load succeeds.
    QVERIFY(n->state().devices.isEmpty());
    QVERIFY(!n->state().isCurrentDeviceBound());
    QCOMPARE(n->state().plans.size(), 4);
    QCOMPARE(n->state().discountPercent, 12);
    QVERIFY(!n->state().error);
    // The empty list reaches the cache as well, so the next start would also begin without
    // devices.
    QCOMPARE(w.env.store->getString(keys::cachedDevices), QStringLiteral("[]"));
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void summaryFailuresCountAsEmpty() {
    SubscriptionWorld w;
    w.signIn();
    w.server.addPromoCode(QStringLiteral("PERM5"), 5);
    w.run(w.api->applyPromoCode(QStringLiteral("PERM5")));
    auto n = w.notifier();
    w.run(n->load());
    QCOMPARE(n->state().discountPercent, 5);
    // Both summaries fail within one load, so no discount can be left from either source.
    w.server.failNext(QStringLiteral("/promo-codes/my"), 1, 503);
    w.server.failNext(QStringLiteral("/referrals/my"), 1, 500);
    w.run(n->load());
    // The 5 percent from the load before is gone: an unanswered summary is applied as an empty
    // one, not replaced by the last known value.
    QCOMPARE(n->state().discountPercent, 0);
    QCOMPARE(n->state().promoPermanentPercent, 0);
    QCOMPARE(n->state().plans.size(), 4);
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void firstLoadFailureVersusReloadFailure() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    // Plans are the one part a load can't do without. Compare the tests above, where the other
    // requests fail and the load still applies.
    w.server.failNext(QStringLiteral("/plans/list"), 1, 500);
    w.run(n->load());
    QVERIFY(!n->state().isLoading);
    QVERIFY(n->state().plans.isEmpty());
    QVERIFY(n->state().error);
    QCOMPARE(*n->state().error, QStringLiteral("Injected failure")); // the answer's detail
    // Nothing was applied or cached.
    QVERIFY(!w.env.store->contains(keys::cachedPlans));

    // The injected failure covered one request, so this load succeeds and has to clear the error
    // as well as fill in the plans.
    w.run(n->load());
    QCOMPARE(n->state().plans.size(), 4);
    QVERIFY(!n->state().error);
    QVERIFY(SubscriptionWorld::settle(*n));

    // With plans on screen a failed reload is silent and keeps them.
    w.server.failNext(QStringLiteral("/plans/list"), 1, 500);
    History h(*n);
    w.run(n->load());
    // The whole history is searched, since an error or skeleton raised and lowered again would not
    // show in the final state.
    QVERIFY(!h.any([](const SubscriptionState &s) { return s.isLoading || s.error; }));
    QCOMPARE(n->state().plans.size(), 4);
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void trialPlansAreNeverPriced() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    w.run(n->loadFromStartup(bundle(Json::object(), Json::object(), parse(R"([
      {"id":1,"code":"trial","name":"Пробный период","price":0,"is_trial":true}])"))));
    QVERIFY(SubscriptionWorld::settle(*n));
    QCOMPARE(n->state().plans.size(), 1);
    // With the trial as the only plan there is no code to ask about, and the request is left out
    // altogether instead of being sent with an empty list.
    QCOMPARE(w.server.requestCount(QStringLiteral("/payments/calculate-prices")), 0);
    QVERIFY(n->state().planPriceInfo.isEmpty());

    // A code the server does not price is left out of the map.
    w.run(n->loadFromStartup(bundle(Json::object(), Json::object(), parse(R"([
      {"id":1,"code":"trial","name":"Пробный период","price":0,"is_trial":true},
      {"id":2,"code":"plan_3","name":"Базовый","price":149},
      {"id":9,"code":"plan_9","name":"Нет такого","price":999}])"))));
    QVERIFY(SubscriptionWorld::settle(*n));
    // first() is the request of this second load, because the first one sent none.
    QCOMPARE(
        w.logged(QStringLiteral("/payments/calculate-prices")).first().value("query").toString(),
        QStringLiteral("plan_codes=plan_3,plan_9"));
    // plan_9 was asked for but got no price, and its absence is no error: the price of plan_3 is
    // kept.
    QCOMPARE(n->state().planPriceInfo.keys(), QList<QString>{QStringLiteral("plan_3")});
  }

  void pricesFailSilently() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    w.run(n->load());
    QVERIFY(SubscriptionWorld::settle(*n));
    const auto prices = n->state().planPriceInfo;
    // Four plans less the trial. The count also keeps the comparison of keys below from passing
    // with two empty maps.
    QCOMPARE(prices.size(), 3);
    w.server.failNext(QStringLiteral("/payments/calculate-prices"), 1, 500);
    w.run(n->load());
    QVERIFY(SubscriptionWorld::settle(*n));
    // The plans were loaded anew, but the prices already known stay when their own request fails.
    QCOMPARE(n->state().planPriceInfo.keys(), prices.keys());
    QVERIFY(!n->state().error);
  }

  // previous is the count stored by the last run, completed the one in the new summary, percent
  // the figure the notice must name.
  void referralNotices_data() {
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("percent"); // 0: no notice
    // 3 percent for each friend: 3 × 2 = 6.
    QTest::newRow("1 -> 2") << 1 << 2 << 6;
    // 3 × 6 would be 18, but the discount stops at 15.
    QTest::newRow("5 -> 6") << 5 << 6 << 15;
    // Three confirmed friends and still no notice: with no earlier count to compare with, they are
    // not news.
    QTest::newRow("0 -> 3") << 0 << 3 << 0;
    QTest::newRow("4 -> 4") << 4 << 4 << 0;
  }
  void referralNotices() {
    QFETCH(int, previous);
    QFETCH(int, completed);
    QFETCH(int, percent);
    SubscriptionWorld w;
    w.signIn();
    // For 0 the key is left out altogether, as in a store that has never seen a summary.
    if (previous > 0)
      w.env.store->setInt(keys::prevReferralCount, previous);
    auto n = w.notifier();
    Json referral = Json::object();
    referral["completed_count"] = completed;
    referral["discount_percent"] = std::min(3 * completed, 15);
    referral["discount_source"] = "referrer";
    w.run(n->loadFromStartup(bundle(referral)));
    if (percent == 0) {
      QVERIFY(w.desktop.shown.isEmpty());
    } else {
      QCOMPARE(w.desktop.shown.size(), 1);
      // The placeholder %1 is followed by a literal percent sign, so the text for the first row
      // ends in "6%".
      QCOMPARE(
          w.desktop.shown.first(),
          (Notice{
              102, QStringLiteral("Реферал подтверждён!"),
              QStringLiteral("Ваш друг оплатил подписку. Ваша скидка теперь %1%").arg(percent)}));
    }
    // The new count is stored whether or not a notice was shown, so the next load compares with it
    // and does not announce the same friends again.
    QCOMPARE(w.env.store->getInt(keys::prevReferralCount), completed);
    QCOMPARE(n->state().referralDiscountPercent, std::min(3 * completed, 15));
    QCOMPARE(w.env.store->getString(keys::cachedDiscountSource), QStringLiteral("referrer"));
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  // A desktop notice the system refuses costs nothing else: the data is applied, the count kept.
  void refusedNoticeStillApplies() {
    SubscriptionWorld w;
    w.signIn();
    // One before and two now is a rise that calls for a notice, as in the first row above; without
    // it the refusal would never be met.
    w.env.store->setInt(keys::prevReferralCount, 1);
    w.desktop.refuseShow = true;
    auto n = w.notifier();
    w.run(n->loadFromStartup(bundle(
        parse(R"({"completed_count":2,"discount_percent":6,"discount_source":"referrer"})"))));
    // The two plans of the bundle; four would mean that the server had been asked instead.
    QCOMPARE(n->state().plans.size(), 2);
    QCOMPARE(n->state().discountPercent, 6);
    QCOMPARE(w.env.store->getInt(keys::prevReferralCount), 2);
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  // A failure inside the apply step is caught: the skeleton never stays up, the screen shows the
  // error when it has nothing else, and the next load applies normally.
  void applyFailureLowersLoading() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    // The delay holds load() at its plans request, so the bad bundle is applied while that load is
    // still under way.
    w.server.setLatency(QStringLiteral("/plans/list"), 300);
    bool loaded = false;
    // A named closure: the coroutine reads its captures through it while it runs.
    auto start = [&]() -> QCoro::Task<> {
      co_await n->load();
      loaded = true;
    };
    // The task runs at once up to its first suspension, which is why isLoading is already raised
    // on the next line.
    auto running = start();
    QVERIFY(n->state().isLoading);
    // The percent is text instead of a number, which the apply step can't convert.
    w.run(n->loadFromStartup(bundle(parse(R"({"discount_percent":"десять"})"))));
    QVERIFY(!n->state().isLoading);
    // The bundle's two plans were readable, yet none is shown: a failed apply leaves no half of
    // the bundle behind.
    QVERIFY(n->state().plans.isEmpty());
    QCOMPARE(n->state().error, QStringLiteral("некорректный ответ сервера"));
    QVERIFY(!w.env.store->contains(keys::cachedPlans));
    QVERIFY(waitUntil([&] { return loaded; }));
    // The load that was waiting ends afterwards with the server's four plans; the failure in
    // between did not cancel it.
    QCOMPARE(n->state().plans.size(), 4);
    QVERIFY(!n->state().isLoading);
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void malformedBundleFallsBackToLoad() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    Json b = bundle();
    // A text where a device object belongs.
    b["devices"] = parse(R"(["not an object"])");
    // Unlike the bad discount in the test above, this bundle ends in an ordinary load and not in
    // an error: one plans request, and the server's four plans instead of the bundle's two.
    w.run(n->loadFromStartup(b));
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), 1);
    QCOMPARE(n->state().plans.size(), 4);
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void bindCurrentDevice() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    int bound = 0;
    n->setOnDeviceBound([&] { ++bound; });
    History h(*n);
    // An empty result means success; a failure comes back as the text to show.
    QCOMPARE(w.run(n->bindCurrentDevice(QStringLiteral("Рабочий"), QStringLiteral("laptop"))),
             std::nullopt);
    // The flag goes up with the first change, before the server has answered.
    QVERIFY(h.states.first().isBinding);
    QVERIFY(!n->state().isBinding);
    QCOMPARE(bound, 1);
    QVERIFY(n->state().isCurrentDeviceBound()); // the reload after binding
    const QJsonObject body =
        QJsonDocument::fromJson(w.logged(QStringLiteral("/vpn-keys/bind-device"))
                                    .first()
                                    .value("body")
                                    .toString()
                                    .toUtf8())
            .object();
    QCOMPARE(body.value("device_id").toString(), w.deviceId);
    QCOMPARE(body.value("device_name").toString(), w.deviceName);
    QCOMPARE(body.value("custom_name").toString(), QStringLiteral("Рабочий"));
    QCOMPARE(body.value("device_type").toString(), QStringLiteral("laptop"));

    // Bound already: the backend answers 400, which counts as success.
    QCOMPARE(w.run(n->bindCurrentDevice(std::nullopt, QStringLiteral("computer"))), std::nullopt);
    // The hook runs for the second success too, so whoever listens must cope with a computer that
    // was bound before.
    QCOMPARE(bound, 2);
    const QJsonObject again =
        QJsonDocument::fromJson(w.logged(QStringLiteral("/vpn-keys/bind-device"))
                                    .last()
                                    .value("body")
                                    .toString()
                                    .toUtf8())
            .object();
    // Without a name of the user's own the field is left out of the body, not sent as null or as
    // empty text.
    QVERIFY(!again.contains("custom_name"));
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void bindFailure() {
    SubscriptionWorld w;
    w.signIn();
    // An expired plan makes the backend refuse the binding with a reason of its own, which must
    // reach the user after the fixed prefix.
    w.server.setSubscription(w.userId, QStringLiteral("plan_3"),
                             QDateTime::currentDateTime().addDays(-1));
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    int bound = 0;
    n->setOnDeviceBound([&] { ++bound; });
    QCOMPARE(w.run(n->bindCurrentDevice(std::nullopt, QStringLiteral("computer"))),
             QStringLiteral("Ошибка привязки: Подписка истекла. Продлите подписку."));
    QVERIFY(!n->state().isBinding);
    // The hook stays silent on a refusal.
    QCOMPARE(bound, 0);
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), 0); // no reload

    w.server.dropNext(QStringLiteral("/vpn-keys/bind-device"), 2);
    const auto dropped = w.run(n->bindCurrentDevice(std::nullopt, QStringLiteral("computer")));
    // Here there is no answer to quote, so just the prefix is compared; what follows it is left
    // open.
    QVERIFY(dropped && dropped->startsWith(QStringLiteral("Ошибка привязки: ")));
    QVERIFY(!n->state().isBinding);
  }

  // Safe form: the device cache is plain text on disk, so the devices' VLESS links stay out of
  // it; everything else is kept as received.
  void deviceCacheHoldsNoLinks() {
    SubscriptionWorld w;
    w.signIn();
    w.run(w.api->bindDevice(w.deviceId, w.deviceName, QStringLiteral("computer")));
    auto n = w.notifier();
    w.run(n->load());
    QVERIFY(SubscriptionWorld::settle(*n));
    QVERIFY(n->state().devices.first().raw.contains("connection_key")); // in memory: as sent
    const QString cached = w.env.store->getString(keys::cachedDevices).value_or(QString());
    QVERIFY2(cached.contains(w.deviceId), qPrintable(cached));
    // A field the program did not have to add itself: it shows that the stored device was stripped
    // of its key and not cut down to an id.
    QVERIFY(cached.contains(QStringLiteral("server_name")));
    // The field's name and the link's scheme are both looked for, so a link stored under a
    // different name would be noticed too.
    QVERIFY(!cached.contains(QStringLiteral("connection_key")));
    QVERIFY(!cached.contains(QStringLiteral("vless://")));
  }

  // Mended: the backend's 400 for a full account (a limit word in its detail) is a refusal with
  // the server's text; only the 400 of an already bound computer counts as bound.
  void fullAccountRefusesBinding() {
    SubscriptionWorld w;
    w.signIn(); // trial: three devices
    // Three other computers fill the account, so this one is the fourth and is not among those
    // bound.
    for (int i = 0; i < 3; ++i)
      w.run(w.api->bindDevice(QStringLiteral("other-%1").arg(i), QStringLiteral("PC %1").arg(i),
                              QStringLiteral("computer")));
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    int bound = 0;
    n->setOnDeviceBound([&] { ++bound; });
    const auto result = w.run(n->bindCurrentDevice(std::nullopt, QStringLiteral("computer")));
    QVERIFY(result && result->startsWith(QStringLiteral("Ошибка привязки: ")));
    // The word comes from the server's own detail, so finding it shows that the reason was passed
    // on.
    QVERIFY2(result->contains(QStringLiteral("максимум")), qPrintable(*result));
    QCOMPARE(bound, 0);
    QVERIFY(!n->state().isBinding);
  }

  void unbindThisComputerVersusAnother() {
    SubscriptionWorld w;
    w.signIn();
    w.server.setSubscription(w.userId, QStringLiteral("plan_4"),
                             QDateTime::currentDateTime().addDays(20));
    w.run(w.api->bindDevice(w.deviceId, w.deviceName, QStringLiteral("computer")));
    w.run(w.api->bindDevice(QStringLiteral("phone-1"), QStringLiteral("Pixel"),
                            QStringLiteral("smartphone")));
    // A key planted in the secure cache. Unbinding another device must leave it alone, unbinding
    // this computer must remove it.
    Json key = Json::object();
    key["connection_key"] = "vless://cached";
    w.run(w.env.secure->saveKeyCache(key));

    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    w.run(n->load());
    QCOMPARE(n->state().devices.size(), 2);
    int unboundHere = 0;
    // No request count can be -1, so the comparison further down also fails if the hook never ran.
    int plansRequestsAtHook = -1;
    n->setOnCurrentDeviceUnbound([&] {
      ++unboundHere;
      plansRequestsAtHook = w.server.requestCount(QStringLiteral("/plans/list"));
    });

    History h(*n);
    QVERIFY(w.run(n->unbindDevice(QStringLiteral("phone-1"))));
    // The id, not a plain flag, is published while the request runs, so the screen can mark the
    // right row.
    QCOMPARE(h.states.first().unbindingDeviceId, QStringLiteral("phone-1"));
    QVERIFY(!n->state().unbindingDeviceId);
    QCOMPARE(n->state().devices.size(), 1);
    // Removing the phone is no concern of this computer: no hook, and the cached key read next is
    // untouched.
    QCOMPARE(unboundHere, 0);
    QCOMPARE(QString::fromStdString(
                 (*w.run(w.env.secure->getKeyCache()))["connection_key"].get<std::string>()),
             QStringLiteral("vless://cached"));

    const int plansBefore = w.server.requestCount(QStringLiteral("/plans/list"));
    QVERIFY(w.run(n->unbindDevice(w.deviceId)));
    QCOMPARE(unboundHere, 1);
    QCOMPARE(plansRequestsAtHook, plansBefore); // the hook ran before the reload
    // Exactly one more request: unbinding reloads once, and the hook adds no load of its own.
    QCOMPARE(w.server.requestCount(QStringLiteral("/plans/list")), plansBefore + 1);
    // The cleared cache reads back as an empty object, not as a missing value, so the dereference
    // holds.
    QVERIFY(*w.run(w.env.secure->getKeyCache()) == Json::object());
    QVERIFY(n->state().devices.isEmpty());
    QVERIFY(!n->state().isCurrentDeviceBound());
    QVERIFY(SubscriptionWorld::settle(*n));
  }

  void unbindFailure() {
    SubscriptionWorld w;
    w.signIn();
    auto n = w.notifier();
    QVERIFY(SubscriptionWorld::settle(*n));
    // Set beforehand to show that a failed unbinding adds its error without wiping the other
    // message.
    n->setPromoResult(QStringLiteral("Промокод активирован"));
    QVERIFY(!w.run(n->unbindDevice(QStringLiteral("nope"))));
    QVERIFY(!n->state().unbindingDeviceId);
    QCOMPARE(n->state().error, QStringLiteral("Ошибка отвязки: Устройство не найдено"));
    QCOMPARE(n->state().promoApplyResult, QStringLiteral("Промокод активирован"));
    // The next change of any kind clears the error line.
    n->setPromoResult(std::nullopt);
    // Clearing the promo result publishes a new state, and that state no longer carries the error.
    // An error therefore lasts until the next change, whatever causes it.
    QVERIFY(!n->state().error);
    QVERIFY(!n->state().promoApplyResult);
  }

  void registryMakesOneController() {
    SubscriptionWorld w;
    w.signIn();
    // Built from the world's own services, so the controller made by the registry talks to the
    // same server and store as in the other tests.
    AppContext app(AppServices{w.env.clock, *w.env.store, *w.env.secure, *w.domains, w.fingerprint,
                               w.notices, w.env.debugLog(), w.server.uploadUrl()});
    SubscriptionNotifier &n = app.subscriptionProvider();
    // Equal addresses: the second call returns the controller made by the first, with its state,
    // instead of a new one.
    QCOMPARE(&app.subscriptionProvider(), &n);
    w.run(n.load());
    QCOMPARE(n.state().plans.size(), 4);
    QVERIFY(SubscriptionWorld::settle(n));
  }
};

// A QCoreApplication is enough here: notices go to the world's recording desktop, so no display is
// needed.
QTEST_GUILESS_MAIN(TestSubscriptionNotifier)
#include "tst_subscription_notifier.moc"
