/*
 * Runs the subscription screen's longer actions as coroutines and works out what its plan cards
 * and current-plan block show. Each action takes its own copy of the deps, whose references lead
 * to controllers that must outlive it, so the work can go on after the screen has closed. Results
 * reach the screen through the subscription controller's record, the promo section's state or a
 * returned text.
 */
#include "ui/subscription/logic/subscription_screen_logic.h"

#include "core/async/time_limit.h"
#include "core/logging/log.h"
#include "features/common/failure_texts.h"
#include "features/subscription/plan_display.h"
#include "features/subscription/subscription_notifier.h"

#include <QPointer>

namespace lirano {

namespace {

// Both already started; ends when both have ended. A failure is said and goes no further.
QCoro::Task<> both(FailureLog log, QCoro::Task<> profile, QCoro::Task<> plans) {
  // Waiting in turn costs the longer time, not the sum: tasks of 2 s and 3 s end after about 3 s.
  // Each has its own guard, so a failed profile doesn't keep the plans from being awaited.
  co_await tryOrLog(log, "refreshing the profile", std::move(profile));
  co_await tryOrLog(log, "loading the plans", std::move(plans));
}

} // namespace

QCoro::Task<> runScreenHook(FailureLog log, const char *what, std::function<QCoro::Task<>()> hook) {
  // Calling the hook and awaiting its task can fail separately. The optional stays empty when the
  // call itself throws, and then there is nothing to await.
  std::optional<QCoro::Task<>> task;
  if (hook && tryOrLog(log, what, [&] { task.emplace(hook()); }))
    co_await tryOrLog(log, what, std::move(*task));
}

QCoro::Task<> refreshSubscriptionScreen(SubscriptionScreenDeps deps) {
  const FailureLog log = deps.subscription.failures(&lcUi, "SUBSCRIPTION");
  // A QCoro task starts when it is made, so both loads are under way before the first wait.
  QCoro::Task<> profile = runScreenHook(log, "refreshing the profile", deps.refreshProfile);
  QCoro::Task<> plans = deps.subscription.load();
  co_await endsWithin(deps.clock, both(log, std::move(profile), std::move(plans)), kRefreshLimit);
}

QCoro::Task<QString> bindThisComputer(SubscriptionScreenDeps deps, QString customName,
                                      QString deviceType) {
  // The optional is built before the co_await: GCC 12 destroys a conditional's temporary in an
  // awaited call's arguments twice.
  std::optional<QString> name;
  // A blank name is passed on as no name, not as an empty string.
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
  // Started, not waited for.
  runScreenHook(deps.subscription.failures(&lcUi, "SUBSCRIPTION"), "loading the device key",
                deps.loadExistingKey);
  co_return QStringLiteral("Устройство привязано");
}

PromoCodeSection::PromoCodeSection(SubscriptionScreenDeps deps, QObject *parent)
    : StateNotifier<PromoCodeState>({}, parent), m_deps(std::move(deps)),
      m_tasks(lcUi(), QStringLiteral("SUBSCRIPTION")) {}

QCoro::Task<> PromoCodeSection::apply(QString text) {
  const QString code = text.trimmed();
  // A second press while a code is being applied is dropped, so two requests from this section
  // never overlap.
  if (code.isEmpty() || state().applying)
    co_return;
  // The section may be destroyed during the wait. The copied deps stay usable after that, while
  // its own members may be touched only after checking `self`.
  QPointer<PromoCodeSection> self(this);
  SubscriptionScreenDeps deps = m_deps;
  PromoCodeState next = state();
  next.applying = true;
  next.error.reset();
  setState(next);
  // The old green result goes before the request starts, so it can't be taken for the answer to
  // the new code.
  deps.subscription.setPromoResult(std::nullopt);

  const SubscriptionNotifier::PromoOutcome outcome =
      co_await deps.subscription.applyPromoCode(code);
  if (outcome.accepted) {
    // Set before `self` is checked: the result belongs to the controller and must appear even when
    // the section is gone.
    deps.subscription.setPromoResult(outcome.text);
    if (self) {
      // The state is read again after the wait, not reused from before it. The counter goes 0, 1,
      // 2 with each success, so a second success is also seen as a change.
      PromoCodeState done = self->state();
      done.applying = false;
      ++done.clearedField;
      self->setState(done);
      // The new price and the profile's discount, not waited for.
      self->m_tasks.start(deps.subscription.load(), "loading the plans");
      self->m_tasks.start(runScreenHook(deps.subscription.failures(&lcUi, "SUBSCRIPTION"),
                                        "refreshing the profile", deps.refreshProfile),
                          "refreshing the profile");
    }
    co_return;
  }
  if (!self)
    co_return;
  PromoCodeState failed = self->state();
  failed.applying = false;
  failed.error = outcome.text;
  self->setState(failed);
}

// Unknown codes get the plain blue card, so a new plan needs no entry here to be shown.
PlanAccent planAccent(const QString &code) {
  if (code == QLatin1String("plan_3"))
    return {QStringLiteral("blue"), QStringLiteral("star_half"), true};
  if (code == QLatin1String("plan_4"))
    return {QStringLiteral("amber"), QStringLiteral("star"), false};
  if (code == QLatin1String("plan_6"))
    return {QStringLiteral("pink"), QStringLiteral("premium"), false};
  return {QStringLiteral("blue"), QStringLiteral("card"), false};
}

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
