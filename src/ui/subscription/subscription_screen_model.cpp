/*
 * Joins the QML subscription tab to the controllers. Changes in the session, the subscription
 * record or the promo section all lead to one rebuild, which fills both lists and the snapshot and
 * then tells QML. Intents go the other way, and those that wait run as coroutines which check that
 * the model still exists before touching it. A payment asks for its dialogs by signal and sleeps
 * on a gate until the matching answer intent wakes it. The parts must be in place before an intent
 * does anything.
 */
#include "subscription_screen_model.h"

#include "core/logging/log.h"
#include "features/subscription/payment_coordinator.h"
#include "features/subscription/plan_display.h"
#include "features/subscription/subscription_notifier.h"
#include "ui/session/app_ui_context.h"
#include "ui/setup/logic/setup_texts.h"

#include <QCoroSignal>
#include <QQmlEngine>

namespace lirano {

// The payment flow's view of the screen. Shared with the flow, so it outlives the screen: once
// the screen is gone it answers "not shown" and wakes a dialog still waited for with no choice.
class QmlPaymentScreen final : public PaymentScreen {
public:
  // The model is held by plain pointer, so its owner must call detach() before the model goes or
  // another screen replaces this one.
  QmlPaymentScreen(SubscriptionScreenModel *model,
                   std::function<bool(const QUrl &, UrlTarget)> open)
      : m_model(model), m_open(std::move(open)) {}

  // The pointer is cleared first, so a woken flow already finds the screen not shown. The empty
  // answer is queued because resuming the flow directly would run it inside the model's destructor
  // or useDeps(). The gate is the call's context, so the call is dropped if the gate is destroyed
  // before it is delivered.
  void detach() {
    m_model = nullptr;
    QMetaObject::invokeMethod(
        &gate, [g = &gate] { emit g->answered({}); }, Qt::QueuedConnection);
  }

  bool isShown() const override { return m_model != nullptr; }
  void showSpinner() override { emitIf(&SubscriptionScreenModel::spinnerShown, true); }
  void closeSpinner() override { emitIf(&SubscriptionScreenModel::spinnerShown, false); }
  void showOverlay() override { emitIf(&SubscriptionScreenModel::overlayShown, true); }
  void closeOverlay() override { emitIf(&SubscriptionScreenModel::overlayShown, false); }
  void showSnackBar(QString text, Millis duration) override {
    if (m_model)
      emit m_model->snackBar(text, int(duration.count()));
  }

  QCoro::Task<std::optional<OrderChoice>> askOrder(OrderSummary order) override {
    if (!m_model)
      co_return std::nullopt;
    // The wait starts only after this signal has returned, so QML must answer later and not from
    // within its handler.
    emit m_model->orderRequested(orderMap(order));
    // An empty answer, whether from a dismissed dialog or from detach(), becomes an empty string
    // here. It matches no choice and ends as nullopt, which keeps dismissal apart from an explicit
    // "cancel".
    const QString choice = (co_await qCoro(&gate, &PaymentAnswerGate::answered)).toString();
    if (choice == QLatin1String("stars"))
      co_return OrderChoice::stars;
    if (choice == QLatin1String("cancel"))
      co_return OrderChoice::cancel;
    co_return std::nullopt;
  }

  QCoro::Task<std::optional<EmergencyChoice>> askEmergencyOffer() override {
    if (!m_model)
      co_return std::nullopt;
    emit m_model->emergencyOfferRequested();
    // The same gate serves this dialog, so the strings are told apart only by which wait is
    // active. "stars" arriving here would count as dismissal.
    const QString choice = (co_await qCoro(&gate, &PaymentAnswerGate::answered)).toString();
    if (choice == QLatin1String("activate"))
      co_return EmergencyChoice::activate;
    if (choice == QLatin1String("skip"))
      co_return EmergencyChoice::skip;
    if (choice == QLatin1String("cancel"))
      co_return EmergencyChoice::cancel;
    co_return std::nullopt;
  }

  QCoro::Task<std::optional<bool>> askStarsExplanation() override {
    if (!m_model)
      co_return std::nullopt;
    emit m_model->starsExplanationRequested();
    const QVariant answer = co_await qCoro(&gate, &PaymentAnswerGate::answered);
    // The type is checked before the value, because toBool() would turn an empty answer into false
    // and a dismissal would look like a refusal.
    if (answer.typeId() != QMetaType::Bool)
      co_return std::nullopt;
    co_return answer.toBool();
  }

  bool openUrl(const QUrl &url, UrlTarget target) override {
    // Without an opener the flow is told that the link could not be opened.
    return m_open ? m_open(url, target) : false;
  }

  // QML gets the styles as words, so a new style needs a case here; without one its line would
  // carry an empty style.
  static QVariantMap orderMap(const OrderSummary &order) {
    QVariantList lines;
    for (const PriceLine &line : order.priceLines) {
      QString style;
      switch (line.style) {
      case PriceLine::Style::plain:
        style = QStringLiteral("plain");
        break;
      case PriceLine::Style::struck:
        style = QStringLiteral("struck");
        break;
      case PriceLine::Style::discounted:
        style = QStringLiteral("discounted");
        break;
      case PriceLine::Style::accent:
        style = QStringLiteral("accent");
        break;
      }
      lines.append(
          QVariantMap{{QStringLiteral("text"), line.text}, {QStringLiteral("style"), style}});
    }
    return {{QStringLiteral("title"), order.title},
            {QStringLiteral("planLine"), order.planLine},
            {QStringLiteral("totalLine"), order.totalLine},
            {QStringLiteral("priceLines"), lines}};
  }

  // One gate for all three dialogs works because only one is open at a time. With two waits
  // active, a single answer would wake both.
  PaymentAnswerGate gate;

private:
  void emitIf(void (SubscriptionScreenModel::*signal)(bool), bool shown) {
    if (m_model)
      emit(m_model->*signal)(shown);
  }

  SubscriptionScreenModel *m_model;
  std::function<bool(const QUrl &, UrlTarget)> m_open;
};

namespace {

// These names match the keys that planRow() writes; a field added there needs its role here too.
const QList<QByteArray> kPlanRoles{
    "key",        "code",        "name",       "subtitle",  "current",         "accent",
    "accentIcon", "creamButton", "discounted", "priceText", "struckPriceText", "discountBadge",
    "hasButton",  "buttonText"};
const QList<QByteArray> kDeviceRoles{"key",  "deviceId", "title",   "subtitle",
                                     "icon", "status",   "current", "unbinding"};

// The plan code is the row's key, so a card keeps its identity when its price or discount changes.
// "hasButton" tells a card without a button from one whose button text is empty.
QVariantMap planRow(const Plan &plan, const display::PlanCard &card) {
  const PlanAccent accent = planAccent(plan.code);
  return {{QStringLiteral("key"), plan.code},
          {QStringLiteral("code"), plan.code},
          {QStringLiteral("name"), plan.name},
          {QStringLiteral("subtitle"), card.subtitle},
          {QStringLiteral("current"), card.role == display::PlanCardRole::current},
          {QStringLiteral("accent"), accent.color},
          {QStringLiteral("accentIcon"), accent.icon},
          {QStringLiteral("creamButton"), accent.creamButtonText},
          {QStringLiteral("discounted"), card.discounted},
          {QStringLiteral("priceText"), card.priceText},
          {QStringLiteral("struckPriceText"), card.struckPriceText},
          {QStringLiteral("discountBadge"), card.discountBadge},
          {QStringLiteral("hasButton"), card.buttonText.has_value()},
          {QStringLiteral("buttonText"), card.buttonText.value_or(QString())}};
}

// A device without an id gets its position as key, such as "#2" for index 2, and an empty
// "deviceId", which unbind() ignores.
QVariantMap deviceRow(const Device &device, int index, const SubscriptionState &s) {
  const std::optional<QString> id = deviceIdOf(device);
  // The check on `id` comes first so that a device without an id can't match an equally empty
  // "unbinding" id and look busy.
  const bool unbinding = id && s.unbindingDeviceId == id;
  return {{QStringLiteral("key"), id.value_or(QStringLiteral("#%1").arg(index))},
          {QStringLiteral("deviceId"), id.value_or(QString())},
          {QStringLiteral("title"), display::deviceTitle(device)},
          {QStringLiteral("subtitle"), display::deviceSubtitle(device).value_or(QString())},
          {QStringLiteral("icon"), display::deviceIcon(device)},
          {QStringLiteral("status"), display::deviceStatusLine(device, s.unbindingDeviceId)},
          {QStringLiteral("current"), id.has_value() && id == s.currentDeviceId},
          {QStringLiteral("unbinding"), unbinding}};
}

} // namespace

// There is no session, clock or controller yet. This first rebuild gives QML a complete snapshot
// to read, with the section title and texts of the empty state.
SubscriptionScreenModel::SubscriptionScreenModel(QObject *parent)
    : QObject(parent), m_plans(kPlanRoles), m_devices(kDeviceRoles) {
  rebuild();
}

// A running payment may hold its own share of the screen and outlive this model, so the link back
// must be cut here.
SubscriptionScreenModel::~SubscriptionScreenModel() {
  if (m_paymentScreen)
    m_paymentScreen->detach();
}

QVariantList SubscriptionScreenModel::deviceTypes() const {
  QVariantList list;
  for (const auto &choice : deviceTypeChoices())
    list.append(QVariantMap{{QStringLiteral("code"), choice.code},
                            {QStringLiteral("label"), choice.label}});
  return list;
}

int SubscriptionScreenModel::promoFieldClears() const {
  return m_promo ? int(m_promo->state().clearedField) : 0;
}

// The order matters: the promo section and the payment screen are made from the stored deps, and
// the final rebuild reads both the deps and the section. An earlier payment screen is detached
// before it is replaced, so a flow still using it ends its wait instead of showing dialogs on this
// model.
void SubscriptionScreenModel::useDeps(SubscriptionScreenDeps deps) {
  m_deps.emplace(std::move(deps));
  m_clock = &m_deps->clock;
  connect(&m_deps->subscription, &NotifierBase::changed, this, &SubscriptionScreenModel::rebuild);
  m_promo = std::make_unique<PromoCodeSection>(*m_deps);
  connect(m_promo.get(), &NotifierBase::changed, this, &SubscriptionScreenModel::rebuild);
  if (m_paymentScreen)
    m_paymentScreen->detach();
  m_paymentScreen = std::make_shared<QmlPaymentScreen>(this, m_deps->openUrl);
  rebuild();
}

// The engine's context is looked up here and not in the constructor, because the object has no QML
// engine until QML has created it.
void SubscriptionScreenModel::componentComplete() {
  auto *context = UiContext::of(qmlEngine(this));
  m_session = &context->session();
  // A clock that came with useDeps() is kept, so injected time isn't mixed with the engine's.
  if (!m_clock)
    m_clock = &context->clock();
  connect(m_session, &SessionSource::changed, this, &SubscriptionScreenModel::rebuild);
  // Parts given before completion win over the engine's. If neither are there, the screen still
  // shows the session's user and the intents that need the parts do nothing.
  if (!m_deps) {
    if (auto deps = screenDeps(this, &UiContext::subscription))
      useDeps(std::move(*deps));
  }
  rebuild();
}

// Works everything out anew from the current sources, so it may run at any time and in any order
// of their signals. Missing sources count as no user, system time and an empty record.
void SubscriptionScreenModel::rebuild() {
  const std::optional<User> user = m_session ? m_session->user() : std::nullopt;
  const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTimeUtc();
  const SubscriptionState st = m_deps ? m_deps->subscription.state() : SubscriptionState{};

  SubscriptionSnapshot s;
  const CurrentPlanBlock block = currentPlanBlock(user, st.plans, now);
  s.showCurrentPlan = block.visible;
  s.planActive = block.active;
  s.planStatus = block.status;
  s.planName = block.name;
  s.devicesChip = block.devicesChip;
  s.daysChip = block.daysChip;
  s.email = block.email;
  s.expires = block.expires;

  const display::DiscountBanners banners = display::discountBanners(st);
  s.referralBanner = banners.referral.value_or(QString());
  s.permanentPromoBanner = banners.permanentPromo.value_or(QString());
  s.limitedPromoBanner = banners.limitedPromo.value_or(QString());
  s.totalBanner = banners.total.value_or(QString());
  // The parts explain the total, so they are left out when there is no total banner.
  s.totalParts = banners.total ? banners.totalParts : QString();

  // The skeleton is for a load with nothing to show yet; a reload keeps the present cards on
  // screen.
  s.showSkeleton = st.isLoading && st.plans.isEmpty();
  s.devicesTitle = display::devicesSectionTitle(int(st.devices.size()), user);
  s.noDevices = st.devices.isEmpty();
  s.showBindButton = display::showBindButton(st, user, now);
  s.binding = st.isBinding;
  s.showLoadError = st.error.has_value();
  // The text is always filled in; `showLoadError` alone decides whether it is seen.
  s.loadError = kLoadErrorLine;
  s.promoResult = st.promoApplyResult.value_or(QString());
  if (m_promo) {
    s.promoApplying = m_promo->state().applying;
    s.promoError = m_promo->state().error.value_or(QString());
  }

  QList<QVariantMap> plans;
  if (!s.showSkeleton)
    for (const Plan &plan : display::plansWithCards(st.plans))
      plans.append(planRow(
          plan, display::planCard(plan, user, st.plans, st.discountPercent, st.planPriceInfo)));
  m_plans.reset(plans);

  QList<QVariantMap> devices;
  for (int i = 0; i < st.devices.size(); ++i)
    devices.append(deviceRow(st.devices[i], i, st));
  m_devices.reset(devices);

  // The lists and the snapshot are both new before the signal goes out, so a handler never sees
  // new rows beside an old state.
  m_snapshot = s;
  emit changed();
}

// A pull during a running refresh is ignored, not queued.
void SubscriptionScreenModel::refresh() {
  if (!m_deps || m_refreshing)
    return;
  runRefresh();
}

QCoro::Task<> SubscriptionScreenModel::runRefresh() {
  QPointer<SubscriptionScreenModel> self(this);
  // Set before the first wait. The coroutine runs up to there within refresh(), so the next call
  // already finds the flag.
  m_refreshing = true;
  emit refreshingChanged();
  SubscriptionScreenDeps deps = *m_deps; // copied before the co_await (see bindThisComputer)
  co_await refreshSubscriptionScreen(std::move(deps));
  // The model may be gone after the wait, and then even resetting the flag would touch freed
  // memory.
  if (!self)
    co_return;
  m_refreshing = false;
  emit refreshingChanged();
}

void SubscriptionScreenModel::bind(const QString &customName, const QString &deviceType) {
  if (m_deps)
    runBind(customName, deviceType);
}

// The strings are taken by value: the caller's references may be gone by the time the coroutine
// resumes.
QCoro::Task<> SubscriptionScreenModel::runBind(QString customName, QString deviceType) {
  QPointer<SubscriptionScreenModel> self(this);
  SubscriptionScreenDeps deps = *m_deps; // copied before the co_await (see bindThisComputer)
  const QString message =
      co_await bindThisComputer(std::move(deps), std::move(customName), std::move(deviceType));
  // The binding itself isn't stopped by closing the screen; only its message is dropped.
  if (self) // only while the screen is still shown
    emit self->snackBar(message, 4000);
}

// The general sentence covers a device that has left the list since its row was drawn, so the
// dialog always has a text.
QString SubscriptionScreenModel::unbindQuestion(const QString &deviceId) const {
  if (m_deps)
    for (const Device &d : m_deps->subscription.state().devices)
      if (deviceIdOf(d) == deviceId)
        return display::unbindConfirmationText(d);
  return QStringLiteral("Устройство будет отключено от VPN.");
}

void SubscriptionScreenModel::unbind(const QString &deviceId) {
  if (m_deps && !deviceId.isEmpty())
    m_deps->subscription.unbindDevice(deviceId); // the outcome shows through the record
}

void SubscriptionScreenModel::applyPromo(const QString &text) {
  if (m_promo)
    m_promo->apply(text);
}

// Only one payment runs at a time, and a code that is no longer in the record starts nothing. The
// plan is copied into the coroutine, since a reload can replace the list while the flow waits.
void SubscriptionScreenModel::pay(const QString &planCode) {
  if (!m_deps || m_paying)
    return;
  for (const Plan &plan : m_deps->subscription.state().plans)
    if (plan.code == planCode) {
      runPayment(plan);
      return;
    }
}

QCoro::Task<> SubscriptionScreenModel::runPayment(Plan plan) {
  QPointer<SubscriptionScreenModel> self(this);
  // The flow holds its own share of the screen and of the coordinator's parts.
  std::shared_ptr<QmlPaymentScreen> screen = m_paymentScreen;
  // Taken before the wait, because `m_deps` goes away with the model while the flow may still be
  // running.
  PaymentCoordinator &payment = m_deps->payment;
  m_paying = true;
  // A failure is logged and ends here, so the flag below is reset after an error as well and the
  // user can try again.
  try {
    co_await payment.handlePayment(std::move(plan), *screen);
  } catch (const std::exception &e) {
    qCWarning(lcUi).noquote() << "SUBSCRIPTION: payment flow failed:" << e.what();
  }
  if (self)
    self->m_paying = false;
}

// The answer reaches whichever dialog is being waited for; when none is, the signal has no
// listener and nothing happens.
void SubscriptionScreenModel::answerOrder(const QString &choice) {
  if (m_paymentScreen)
    emit m_paymentScreen->gate.answered(choice);
}

void SubscriptionScreenModel::answerEmergency(const QString &choice) {
  if (m_paymentScreen)
    emit m_paymentScreen->gate.answered(choice);
}

// QML's undefined, or anything else that isn't a bool, is passed on as an empty value and so
// counts as dismissal.
void SubscriptionScreenModel::answerStars(const QVariant &proceed) {
  if (m_paymentScreen)
    emit m_paymentScreen->gate.answered(proceed.typeId() == QMetaType::Bool ? proceed : QVariant());
}

} // namespace lirano
