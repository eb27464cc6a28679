/*
 * Keeps the subscription screen's plans, devices, discounts and prices in one SubscriptionState
 * and carries out binding, unbinding and promo codes. The constructor fills the state from the
 * cache; load or loadFromStartup then brings fresh data. Both end in _applyData, which computes
 * the discounts, publishes the result, writes the cache and starts the price request as a separate
 * step. Binding and unbinding finish with a new load. After waits that are followed by member
 * access, a QPointer tells whether the object still exists.
 */
#include "features/subscription/subscription_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/notifications/notification_service.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "features/common/device_binding.h"
#include "features/common/failure_texts.h"
#include "features/common/key_cache.h"
#include "features/subscription/answer_fields.h"
#include "features/subscription/discounts.h"
#include "features/subscription/plan_display.h"
#include "features/subscription/subscription_log.h"

#include <QPointer>

// The name under which logging rules can switch these lines on or off.
Q_LOGGING_CATEGORY(lcSubscription, "lirano.subscription")

namespace lirano {

namespace {

// The background requests of `load` whose failure only empties their part.
QCoro::Task<QList<Device>> devicesOrEmpty(QCoro::Task<Json> request) {
  // Decoding is inside the try as well, so a malformed list gives an empty one just as a failed
  // request does.
  try {
    Json list = co_await std::move(request);
    co_return wire::decodeList(list, Device::fromJson, "устройства");
  } catch (const std::exception &e) {
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: device list not loaded:" << failureText(e);
  }
  co_return QList<Device>{};
}

// The answer's shape is not checked here. The pointer in `what` is used after the wait, so it must
// outlive the task; the callers pass literals.
QCoro::Task<Json> objectOrEmpty(QCoro::Task<Json> request, const char *what) {
  try {
    Json answer = co_await std::move(request);
    co_return answer;
  } catch (const std::exception &e) {
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION:" << what << "not loaded:" << failureText(e);
  }
  co_return Json::object();
}

QList<Plan> decodePlans(const Json &list) {
  return wire::decodeList(list, Plan::fromJson, "тарифы");
}

QList<Device> decodeDevices(const Json &list) {
  return wire::decodeList(list, Device::fromJson, "устройства");
}

// A bundle member: missing or null gives `fallback`.
Json bundleMember(const Json &bundle, const char *key, Json fallback) {
  // The throw makes loadFromStartup give up the bundle and load from the server instead.
  if (!bundle.is_object())
    throw DecodeError(QStringLiteral("Некорректный стартовый пакет"));
  const auto it = bundle.find(key);
  if (it == bundle.end() || it->is_null())
    return fallback;
  return *it;
}

} // namespace

// The cache is read before the constructor returns, so the first state can already hold plans and
// devices. The identity is read in the background and arrives later.
SubscriptionNotifier::SubscriptionNotifier(SubscriptionDeps deps, QObject *parent)
    : StateNotifier<SubscriptionState>(SubscriptionState{}, parent), m_deps(deps),
      m_tasks(lcSubscription(), QStringLiteral("SUBSCRIPTION")) {
  _loadFromCache();
  m_tasks.start(_readDeviceId(), "device identity");
}

SubscriptionNotifier::~SubscriptionNotifier() = default;

void SubscriptionNotifier::update(SubscriptionState::Changes changes) {
  setState(state().copyWith(std::move(changes)));
}

// Each part is published as soon as it is decoded, so a later failure leaves the earlier parts in
// place. A missing entry is skipped, while text that does not parse ends the reading.
void SubscriptionNotifier::_loadFromCache() {
  PreferenceStore &store = m_deps.store;
  try {
    if (const auto text = store.getString(keys::cachedPlans)) {
      const auto json = parseJson(*text);
      if (!json)
        return;
      update({.plans = decodePlans(*json)});
    }
    if (const auto text = store.getString(keys::cachedDevices)) {
      const auto json = parseJson(*text);
      if (!json)
        return;
      update({.devices = decodeDevices(*json)});
    }
    // Zero and negative values are ignored and larger ones capped before narrowing to int: a
    // stored 250 becomes 100.
    const qint64 cached = store.getInt(keys::cachedDiscountPercent).value_or(0);
    if (cached > 0) {
      update({.discountPercent = int(std::min<qint64>(cached, 100)),
              .discountSource = store.getString(keys::cachedDiscountSource)});
    }
  } catch (const std::exception &e) {
    // A cache we cannot read is as good as none; what was read stays.
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: cache not read:" << failureText(e);
  }
}

QCoro::Task<> SubscriptionNotifier::_readDeviceId() {
  QPointer<SubscriptionNotifier> self(this);
  try {
    const DeviceInfo info = co_await m_deps.fingerprint.getDeviceInfo();
    if (!self)
      co_return;
    update({.currentDeviceId = std::optional<QString>(info.deviceId)});
  } catch (const std::exception &) {
    if (self)
      logCaught(m_deps.api.failures(&lcUi, "SUBSCRIPTION"), "reading this computer's identity");
    // Without an identity no device is marked as this computer.
  }
}

QCoro::Task<> SubscriptionNotifier::load() {
  QPointer<SubscriptionNotifier> self(this);
  // Taken before the requests, because it decides both whether loading is shown and whether a
  // failure of the plans becomes a visible error.
  const bool hadPlans = !state().plans.isEmpty();
  if (!hadPlans)
    update({.isLoading = true});

  ApiClient &api = m_deps.api;
  // All four start now; each is awaited in turn.
  QCoro::Task<Json> plansRequest = api.getPlans();
  // The wrapper catches this request's failure, so awaiting it later cannot skip the rest of the
  // function; the next two work the same way.
  QCoro::Task<QList<Device>> devicesRequest = devicesOrEmpty(api.getDevices());
  QCoro::Task<Json> referralRequest = objectOrEmpty(api.getMyReferral(), "referral");
  QCoro::Task<Json> promoRequest = objectOrEmpty(api.getMyPromos(), "promo");

  QList<Plan> plans;
  // Held instead of thrown on, so the other three requests are still awaited before the function
  // leaves.
  std::exception_ptr plansFailure;
  try {
    const Json list = co_await std::move(plansRequest);
    plans = decodePlans(list);
  } catch (...) {
    plansFailure = std::current_exception();
  }
  QList<Device> devices = co_await std::move(devicesRequest);
  Json referral = co_await std::move(referralRequest);
  Json promo = co_await std::move(promoRequest);
  if (!self)
    co_return;

  if (plansFailure) {
    const QString text = failureText(plansFailure);
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: plans not loaded:" << text;
    // A failed refresh over existing plans only ends the loading flag; the old data stays and the
    // failure goes to the log.
    SubscriptionState::Changes changes{.isLoading = false};
    if (!hadPlans)
      changes.error = text;
    update(std::move(changes));
    co_return;
  }
  co_await _applyData(std::move(plans), std::move(devices), std::move(referral), std::move(promo));
}

QCoro::Task<> SubscriptionNotifier::loadFromStartup(Json bundle) {
  QPointer<SubscriptionNotifier> self(this);
  QList<Plan> plans;
  QList<Device> devices;
  Json referral, promo;
  // C++ forbids co_await inside a catch block, so the handler only records the failure and the
  // fallback load runs after it.
  bool usable = true;
  try {
    plans = decodePlans(bundleMember(bundle, "plans", Json::array()));
    devices = decodeDevices(bundleMember(bundle, "devices", Json::array()));
    referral = bundleMember(bundle, "referral", Json::object());
    promo = bundleMember(bundle, "promo", Json::object());
    // A missing or null member has become an empty object by now; this refuses other types, such
    // as a list.
    if (!referral.is_object() || !promo.is_object())
      throw DecodeError(QStringLiteral("Некорректный стартовый пакет"));
  } catch (const std::exception &e) {
    qCInfo(lcSubscription).noquote()
        << "SUBSCRIPTION: start-up bundle unusable, loading instead:" << failureText(e);
    usable = false;
  }
  if (!usable) {
    co_await load();
    co_return;
  }
  co_await _applyData(std::move(plans), std::move(devices), std::move(referral), std::move(promo));
}

// The common end of both loading paths. The order matters: summaries first, then the notice, the
// state, the cache and finally the prices.
QCoro::Task<> SubscriptionNotifier::_applyData(QList<Plan> plans, QList<Device> devices,
                                               Json referral, Json promo) {
  QPointer<SubscriptionNotifier> self(this);
  PreferenceStore &store = m_deps.store;
  NotificationService &notices = m_deps.notices;
  try {
    // Both summaries are read before anything is shown or stored, so a malformed one changes
    // nothing but the loading flag.
    const ReferralSummary summary = ReferralSummary::fromJson(referral);
    const DiscountSummary discounts = computeDiscounts(referral, promo);

    // The count stored by the previous run of this step is compared with the new one to decide on
    // a notice; with nothing stored it is 0.
    const int previous = int(store.getInt(keys::prevReferralCount).value_or(0));
    if (referralNoticeDue(previous, summary.completedCount)) {
      try {
        co_await notices.show(
            notices::referralConfirmed(referrerDiscountFor(summary.completedCount)));
      } catch (const std::exception &e) {
        // A refused desktop notice must not cost the user the fresh data.
        qCWarning(lcSubscription).noquote()
            << "SUBSCRIPTION: referral notice not shown:" << e.what();
      }
      if (!self)
        co_return;
    }
    // Stored after the notice attempt, even a refused one, so the next load compares against this
    // count. If the object went away during the notice, the old count stays.
    store.setInt(keys::prevReferralCount, summary.completedCount);

    // Plans and devices are copied here because the cache and the price step below still need
    // them.
    update({.plans = plans,
            .devices = devices,
            .isLoading = false,
            .discountPercent = discounts.total,
            .referralDiscountPercent = discounts.referral,
            .promoPermanentPercent = discounts.promoPermanent,
            .promoTempPercent = discounts.promoTemp,
            .promoTempLabel = discounts.promoTempLabel,
            .discountSource = discounts.source});
    // The percent stored is the referral summary's, not the total with promo parts that was just
    // published.
    _saveToCache(plans, devices, summary.discountPercent, summary.discountSource);
    startPriceStep(std::move(plans));
  } catch (const std::exception &e) {
    // The exception may arrive after a wait, so the object is checked before the state is touched.
    if (!self)
      co_return;
    const QString text = failureText(e);
    qCWarning(lcSubscription).noquote() << "SUBSCRIPTION: data not applied:" << text;
    SubscriptionState::Changes changes{.isLoading = false};
    // An error text is set only when there are no plans to show, the same rule load follows.
    if (state().plans.isEmpty())
      changes.error = text;
    update(std::move(changes));
  }
}

void SubscriptionNotifier::_saveToCache(const QList<Plan> &plans, const QList<Device> &devices,
                                        int referralPercent,
                                        const std::optional<QString> &referralSource) {
  PreferenceStore &store = m_deps.store;
  Json planList = Json::array();
  for (const Plan &p : plans)
    planList.push_back(p.toJson());
  // The records as received, less each device's VLESS link: this store is plain text on disk,
  // and nothing read from the cache needs the link (keys come from the server or the sealed
  // key cache).
  Json deviceList = Json::array();
  for (const Device &d : devices) {
    Json record = d.raw;
    // Erasing a key from a JSON value that is not an object would throw, so such a record passes
    // unchanged.
    if (record.is_object())
      record.erase("connection_key");
    deviceList.push_back(std::move(record));
  }
  // A failed write only costs the quick start of the next run.
  store.setServerCache(keys::cachedPlans, dumpJson(planList));
  store.setServerCache(keys::cachedDevices, dumpJson(deviceList));
  store.setInt(keys::cachedDiscountPercent, referralPercent);
  // Without a source the old entry is removed, so it cannot be read back beside the new percent.
  if (referralSource)
    store.setString(keys::cachedDiscountSource, *referralSource);
  else
    store.remove(keys::cachedDiscountSource);
}

// The count goes up before the task is created, because a QCoro task starts at once: with only
// trial plans it ends, and lowers the count, inside this very call.
void SubscriptionNotifier::startPriceStep(QList<Plan> plans) {
  ++m_pendingPriceSteps;
  m_tasks.start(_loadPlanPrices(std::move(plans)), "price step");
}

QCoro::Task<> SubscriptionNotifier::_loadPlanPrices(QList<Plan> plans) {
  QPointer<SubscriptionNotifier> self(this);
  // Pairs with startPriceStep; a direct call (tests) counts itself in.
  struct Done {
    // The destructor runs on every way out, the early returns and failures included, so the count
    // and the signal need no code at each exit. The lower bound of 0 keeps an uncounted direct
    // call from making the count negative.
    QPointer<SubscriptionNotifier> self;
    ~Done() {
      if (self) {
        self->m_pendingPriceSteps = std::max(0, self->m_pendingPriceSteps - 1);
        emit self->priceStepFinished();
      }
    }
  };
  const Done done{self};

  // Trial plans are not priced; with no other plan no request is sent.
  QStringList codes;
  for (const Plan &p : plans)
    if (!p.isTrial)
      codes.append(p.code);
  if (codes.isEmpty())
    co_return;

  try {
    const Json answer = co_await m_deps.api.calculatePrices(codes);
    if (!self)
      co_return;
    QMap<QString, Json> prices;
    // Only codes that were asked for and came back as objects are kept; a code without one simply
    // has no entry in the map.
    for (const QString &code : std::as_const(codes)) {
      const auto it = answer.find(code.toStdString());
      if (it != answer.end() && it->is_object())
        prices.insert(code, *it);
    }
    // The whole map is replaced, so prices of plans no longer listed disappear. After a failed
    // request the previous map stays.
    update({.planPriceInfo = std::move(prices)});
  } catch (const std::exception &e) {
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: prices not loaded:" << failureText(e);
  }
}

// Gives the failure text, or nothing on success. A failure is only returned, not put into the
// state, and the device list is not reloaded then.
QCoro::Task<std::optional<QString>>
SubscriptionNotifier::bindCurrentDevice(std::optional<QString> customName, QString deviceType) {
  QPointer<SubscriptionNotifier> self(this);
  ApiClient &api = m_deps.api;
  update({.isBinding = true});
  std::optional<QString> failure;
  // A 400 naming the device limit is a refusal, not a binding: it is this binding's failure.
  const BindOutcome outcome = co_await bindThisComputer(
      api, m_deps.fingerprint, customName.value_or(QString()), std::move(deviceType));
  if (!outcome.bound())
    failure = bindingFailedText(outcome.error);
  // The outcome is returned even when the object is gone, since the caller may still be waiting
  // for it.
  if (!self)
    co_return failure;
  update({.isBinding = false});
  if (failure)
    co_return failure;
  // The callback runs before the reload and may itself destroy this object, hence the second
  // check.
  if (m_onDeviceBound)
    m_onDeviceBound();
  if (!self)
    co_return std::nullopt;
  co_await load();
  co_return std::nullopt;
}

// Gives true once the server has accepted the unbinding. The device id stays in the state while
// the work runs, which lets the screen mark that one device.
QCoro::Task<bool> SubscriptionNotifier::unbindDevice(QString deviceId) {
  QPointer<SubscriptionNotifier> self(this);
  ApiClient &api = m_deps.api;
  KeyCache keyCache(m_deps.secure);
  update({.unbindingDeviceId = deviceId});
  // Decided before the wait, so a later state change cannot alter it. While the identity is
  // unknown the comparison is false, and the cached key and the callback are left alone.
  const bool thisComputer = state().currentDeviceId == deviceId;
  try {
    co_await api.unbindDevice(deviceId);
    if (thisComputer) {
      // The cached key belonged to this binding.
      co_await keyCache.clear();
    }
  } catch (const std::exception &e) {
    // The error and the end of the unbinding are published in one change; the devices are not
    // reloaded.
    if (self)
      update({.error = unbindingFailedText(e), .clearUnbinding = true});
    co_return false;
  }
  // The unbinding is already done, so the answer is true even without a screen to update.
  if (!self)
    co_return true;
  if (thisComputer && m_onCurrentDeviceUnbound)
    m_onCurrentDeviceUnbound();
  // The callback may have destroyed this object, so it is checked again before the state is
  // changed.
  if (!self)
    co_return true;
  // Cleared before the reload, so the device does not stay marked as being unbound while the lists
  // are fetched.
  update({.clearUnbinding = true});
  co_await load();
  co_return true;
}

QCoro::Task<SubscriptionNotifier::PromoOutcome> SubscriptionNotifier::applyPromoCode(QString code) {
  // Leaves the state alone and returns the outcome. No member is used after the wait, so no check
  // for the object is needed. An answer without a true "success" is a refusal, with the server's
  // message when it has one.
  try {
    const Json answer = co_await m_deps.api.applyPromoCode(code);
    if (isTrue(answer, "success"))
      co_return PromoOutcome{
          true, textMember(answer, "message").value_or(QStringLiteral("Промокод активирован"))};
    co_return PromoOutcome{false, textMember(answer, "message").value_or(QStringLiteral("Ошибка"))};
  } catch (const std::exception &e) {
    co_return PromoOutcome{false, promoFailureText(e)};
  }
}

FailureLog SubscriptionNotifier::failures(const QLoggingCategory &(*category)(),
                                          const char *area) const {
  return m_deps.api.failures(category, area);
}

void SubscriptionNotifier::setPromoResult(std::optional<QString> text) {
  // An unset field in Changes means "leave as it is", so removing the text needs its own flag.
  SubscriptionState::Changes changes;
  if (text)
    changes.promoApplyResult = std::move(text);
  else
    changes.clearPromoResult = true;
  update(std::move(changes));
}

} // namespace lirano
