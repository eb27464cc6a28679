/*
 * Carries out the subscription screen's actions and works out what its plan block shows. A refresh
 * runs the profile hook and the plan load side by side under one time limit. Binding and promo
 * codes go to the server first and, on success, start follow-up refreshes that nobody waits for. A
 * promo success is published through the subscription notifier, while a failure stays in the
 * section's own state.
 */
#include "ui/logic/subscription_screen_logic.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "features/common/failure_texts.h"
#include "features/subscription/plan_display.h"
#include "features/subscription/subscription_notifier.h"
#include "features/subscription/time_limit.h"

#include <QPointer>

namespace lirano {

namespace {

// A task that is already finished, so a caller can await a hook's result without asking whether
// there was a hook.
QCoro::Task<> nothing() {
  co_return;
}

// Logs a std::exception and ends normally, so one failed step does not stop its neighbours or
// reach a caller that is not waiting.
QCoro::Task<> dropFailure(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (const std::exception &e) {
    qCInfo(lcUi).noquote() << "SUBSCRIPTION: refresh step failed:" << e.what();
  }
}

// Both already started; ends when both have ended.
QCoro::Task<> both(QCoro::Task<> first, QCoro::Task<> second) {
  // Waiting in turn costs no extra time, as both are running: tasks of 3 and 5 seconds end after
  // 5.
  co_await dropFailure(std::move(first));
  co_await dropFailure(std::move(second));
}

// Gives none for a non-object, a missing key or a value of another type, so callers can add a
// default with value_or. An empty string is returned as it is and does not trigger that default.
std::optional<QString> textMember(const Json &object, const char *key) {
  if (!object.is_object())
    return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Only the JSON boolean true counts; 1 and "true" do not.
bool isTrue(const Json &object, const char *key) {
  if (!object.is_object())
    return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// Not a coroutine itself: the try catches what the hook throws before it returns a task, and
// dropFailure handles what fails inside the task.
QCoro::Task<> runScreenHook(const std::function<QCoro::Task<>()> &hook) {
  if (!hook)
    return nothing();
  try {
    return dropFailure(hook());
  } catch (const std::exception &e) {
    qCInfo(lcUi).noquote() << "SUBSCRIPTION: screen hook failed:" << e.what();
    return nothing();
  }
}

QCoro::Task<> refreshSubscriptionScreen(SubscriptionScreenDeps deps) {
  // Both tasks are created before the wait below, which is what makes them run side by side.
  QCoro::Task<> profile = runScreenHook(deps.refreshProfile);
  QCoro::Task<> plans = dropFailure(deps.subscription.load());
  co_await endsWithin(deps.clock, both(std::move(profile), std::move(plans)), kRefreshLimit);
}

// Returns the sentence to show in either case. The controller answers with a failure text, or with
// none when the binding went through.
QCoro::Task<QString> bindThisComputer(SubscriptionScreenDeps deps, QString customName,
                                      QString deviceType) {
  // The optional is built before the co_await: GCC 12 destroys a conditional's temporary in an
  // awaited call's arguments twice.
  std::optional<QString> name;
  if (const QString trimmed = customName.trimmed(); !trimmed.isEmpty())
    name = trimmed;
  std::optional<QString> failure;
  try {
    failure = co_await deps.subscription.bindCurrentDevice(std::move(name), std::move(deviceType));
  } catch (const std::exception &e) { // the controller reports failures itself; a safety net
    failure = bindingFailedText(e);
  }
  if (failure)
    co_return *failure;
  runScreenHook(deps.loadExistingKey); // started, not waited for
  co_return QStringLiteral("Устройство привязано");
}

PromoCodeSection::PromoCodeSection(SubscriptionScreenDeps deps, QObject *parent)
    : StateNotifier<PromoCodeState>({}, parent), m_deps(std::move(deps)) {}

QCoro::Task<> PromoCodeSection::apply(QString text) {
  const QString code = text.trimmed();
  if (code.isEmpty() || state().applying)
    co_return;
  QPointer<PromoCodeSection> self(this);
  // The copy lives in the coroutine, so the services can still be reached after the wait if the
  // section is gone.
  SubscriptionScreenDeps deps = m_deps;
  PromoCodeState next = state();
  next.applying = true;
  next.error.reset();
  setState(next);
  // Clears the previous code's success before the new request, so it cannot be taken for the new
  // answer.
  deps.subscription.setPromoResult(std::nullopt);

  std::optional<QString> error;
  try {
    const Json answer = co_await deps.api.applyPromoCode(code);
    if (isTrue(answer, "success")) {
      // Published even without the section; only the section's own state below depends on it.
      deps.subscription.setPromoResult(
          textMember(answer, "message").value_or(QStringLiteral("Промокод активирован")));
      if (self) {
        // Read again after the wait, as the copy made before the request may be out of date.
        PromoCodeState done = self->state();
        done.applying = false;
        // A counter rather than a flag: going from 0 to 1 to 2, each success is a visible change.
        ++done.clearedField;
        self->setState(done);
      }
      dropFailure(deps.subscription.load());
      runScreenHook(deps.refreshProfile);
      co_return;
    }
    // An answer that arrived but does not report success is a failure too, shown in the server's
    // words when it has some.
    error = textMember(answer, "message").value_or(QStringLiteral("Ошибка"));
  } catch (const std::exception &e) {
    error = promoFailureText(e);
  }
  if (!self)
    co_return;
  PromoCodeState failed = self->state();
  failed.applying = false;
  failed.error = error;
  self->setState(failed);
}

// An unknown code gets the plain card look. It shares its blue with plan_3, which differs by its
// icon and the final flag.
PlanAccent planAccent(const QString &code) {
  if (code == QLatin1String("plan_3"))
    return {QStringLiteral("blue"), QStringLiteral("star_half"), true};
  if (code == QLatin1String("plan_4"))
    return {QStringLiteral("amber"), QStringLiteral("star"), false};
  if (code == QLatin1String("plan_6"))
    return {QStringLiteral("pink"), QStringLiteral("premium"), false};
  return {QStringLiteral("blue"), QStringLiteral("card"), false};
}

// Without a user the block is returned with its defaults. The activity and the days left use the
// same `now`, so they describe one moment.
CurrentPlanBlock currentPlanBlock(const std::optional<User> &user, const QList<Plan> &plans,
                                  const QDateTime &now) {
  CurrentPlanBlock b;
  if (!user)
    return b;
  b.visible = true;
  b.active = user->isSubscriptionActive(now);
  b.status = b.active ? QStringLiteral("Активна") : QStringLiteral("Истекла");
  b.name = display::currentPlanName(user->subscriptionPlan, plans);
  b.devicesChip = QStringLiteral("%1 устр.").arg(user->maxDevices);
  b.daysChip = user->daysDisplay(now);
  b.email = user->email;
  if (user->subscriptionExpiresAt)
    b.expires = QStringLiteral("до %1").arg(display::displayDate(*user->subscriptionExpiresAt));
  return b;
}

} // namespace lirano
