/*
 * Runs one purchase as a single coroutine, from the price request to the opened bot link.
 * handlePayment asks the screen for each decision, detours through _activateEmergencyAccess when a
 * signed-in user's subscription is not active, and ends in _openPaymentBot. The coordinator may be
 * destroyed or the screen hidden during a wait, so handlePayment tests gone() after its waits
 * before it touches a member again. Services needed across waits are bound to locals beforehand.
 */
#include "features/subscription/payment_coordinator.h"

#include "core/api/api_client.h"
#include "core/async/time_limit.h"
#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "features/common/failure_texts.h"
#include "features/common/key_cache.h"
#include "features/subscription/answer_fields.h"
#include "features/subscription/subscription_log.h"

#include <QPointer>

namespace lirano {

namespace {

// Gives callers a task to await where there is no hook to run.
QCoro::Task<> nothingToDo() {
  co_return;
}

// Runs a hook; an empty hook (or one that throws before it starts) does nothing.
QCoro::Task<> runHook(const std::function<QCoro::Task<>()> &hook) {
  // This is a plain function that hands back the hook's own task, not a coroutine. A failure after
  // the hook has started therefore surfaces where the caller awaits the task, not in the catch
  // below.
  if (!hook)
    return nothingToDo();
  try {
    return hook();
  } catch (const std::exception &e) {
    qCWarning(lcSubscription).noquote() << "SUBSCRIPTION: payment hook failed:" << e.what();
    return nothingToDo();
  }
}

bool ask(const std::function<bool()> &hook) {
  return hook ? hook() : false;
}

// Both already started; completes when both have ended. Failures are dropped.
QCoro::Task<> bothOf(QCoro::Task<> first, QCoro::Task<> second) {
  // Separate try blocks keep a failed first refresh from skipping the wait for the second. Since
  // both are already running, the total time is that of the slower one.
  try {
    co_await std::move(first);
  } catch (const std::exception &) {
    logCaught(FailureLog{&lcUi, QStringLiteral("PAYMENT")}, "the first refresh after a payment");
  }
  try {
    co_await std::move(second);
  } catch (const std::exception &) {
    logCaught(FailureLog{&lcUi, QStringLiteral("PAYMENT")}, "the second refresh after a payment");
  }
}

// Uses no coordinator member, so destroying the coordinator meanwhile does not affect it. Both
// references must stay valid until it ends.
QCoro::Task<Json> requestEmergency(DeviceFingerprint &fingerprint, ApiClient &api) {
  const DeviceInfo info = co_await fingerprint.getDeviceInfo();
  Json answer = co_await api.requestEmergencyAccess(info.deviceId, info.deviceName);
  co_return answer;
}

} // namespace

PaymentCoordinator::PaymentCoordinator(PaymentDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)) {}

std::optional<User> PaymentCoordinator::currentUser() const {
  return m_deps.hooks.currentUser ? m_deps.hooks.currentUser() : std::nullopt;
}

QCoro::Task<> PaymentCoordinator::handlePayment(Plan plan, PaymentScreen &screen) {
  // The QPointer turns null when the coordinator is destroyed, which is how gone() notices it
  // without touching `this`.
  QPointer<PaymentCoordinator> self(this);
  ApiClient &api = m_deps.api;
  Clock &clock = m_deps.clock;
  const auto gone = [&] { return !self || !screen.isShown(); };

  // 1. The price quote, behind a spinner that cannot be dismissed.
  screen.showSpinner();
  Json answer;
  try {
    answer = co_await api.calculatePrice(plan.code);
  } catch (const std::exception &e) {
    // The spinner is closed before the gone() test here and on the success path, because the user
    // has no way to dismiss it.
    screen.closeSpinner();
    if (gone())
      co_return;
    screen.showSnackBar(errorWith(failureText(e)), kSnackBarDuration);
    co_return;
  }
  screen.closeSpinner();
  if (gone())
    co_return;
  const OrderSummary order =
      orderSummary(PriceQuote::from(answer, plan), plan, currentUser(), clock.now());

  // 2, 3. The order dialog.
  const std::optional<OrderChoice> choice = co_await screen.askOrder(order);
  // An empty optional also differs from `stars`, so a dismissed dialog ends the flow just like a
  // cancel.
  if (gone() || choice != OrderChoice::stars)
    co_return;

  // 4, 5. Telegram may be reachable only through the VPN: an expired user is offered an hour.
  const std::optional<User> user = currentUser();
  // The user is read again because the order dialog may have been open for a while. With nobody
  // signed in the offer is skipped and the Stars explanation comes next.
  if (user && !user->isSubscriptionActive(clock.now())) {
    const std::optional<EmergencyChoice> offer = co_await screen.askEmergencyOffer();
    if (gone() || !offer || *offer == EmergencyChoice::cancel)
      co_return;
    // Skipping goes straight to the bot, without the Stars explanation or the connection attempt.
    if (*offer == EmergencyChoice::skip) {
      _openPaymentBot(plan, screen);
      co_return;
    }
    const bool goOn = co_await _activateEmergencyAccess(screen);
    if (!goOn || gone())
      co_return;
  }

  // 7. The Stars explanation; connect first when a key is ready, so Telegram can be reached.
  const std::optional<bool> proceed = co_await screen.askStarsExplanation();
  if (gone() || proceed != true)
    co_return;
  // Connecting is a help, not a condition: a failure is logged and the flow still goes on to the
  // pause and the bot.
  if (!ask(m_deps.hooks.vpnConnected) && ask(m_deps.hooks.hasCurrentKey)) {
    try {
      co_await runHook(m_deps.hooks.connectVpn);
    } catch (const std::exception &e) {
      qCInfo(lcSubscription).noquote()
          << "SUBSCRIPTION: connect before payment failed:" << e.what();
    }
    if (gone())
      co_return;
    co_await clock.sleep(kPauseAfterConnect);
    if (gone())
      co_return;
  }
  _openPaymentBot(plan, screen);
}

QCoro::Task<bool> PaymentCoordinator::_activateEmergencyAccess(PaymentScreen &screen) {
  QPointer<PaymentCoordinator> self(this);
  ApiClient &api = m_deps.api;
  Clock &clock = m_deps.clock;
  DeviceFingerprint &fingerprint = m_deps.fingerprint;
  KeyCache keyCache(m_deps.secure);
  // The hooks are copied so they can still be called if the coordinator is destroyed while the
  // request or the key saving is pending.
  const PaymentHooks hooks = m_deps.hooks;
  const auto gone = [&] { return !self || !screen.isShown(); };

  screen.showOverlay();
  try {
    const Json answer =
        co_await withinTimeLimit(clock, requestEmergency(fingerprint, api), kEmergencyRequestLimit);
    // A refusal, meaning no `success` that is exactly true, ends the flow without a message. Each
    // return in this method comes after closeOverlay, as the overlay cannot be dismissed by hand.
    if (gone() || !isTrue(answer, "success")) {
      screen.closeOverlay();
      co_return false;
    }
    // An answer without a key still counts as a success; just the caching is skipped. Both reloads
    // then share one limit rather than having one each.
    const QString key = textMember(answer, "connection_key").value_or(QString());
    if (!key.isEmpty())
      co_await keyCache.saveLink(key);
    // A slow reload only delays the profile shown; the flow goes on after the limit.
    co_await endsWithin(clock,
                        bothOf(runHook(hooks.refreshProfile), runHook(hooks.reloadSubscription)),
                        kReloadLimit);
  } catch (const std::exception &e) {
    screen.closeOverlay();
    if (gone())
      co_return false;
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: emergency access failed:" << failureText(e);
    screen.showSnackBar(emergencyFailureMessage(e), kSnackBarDuration);
    co_return false;
  }
  if (gone()) {
    screen.closeOverlay();
    co_return false;
  }

  // Best effort: a key and a connection make Telegram reachable; either may fail or be slow.
  if (co_await succeedsWithin(clock, runHook(hooks.loadExistingKey), kLoadKeyLimit)) {
    // Connecting is tried once the key load has succeeded within its limit. Its own result is not
    // examined, so the flow goes on whether or not the connection came up in time.
    if (!gone())
      co_await endsWithin(clock, runHook(hooks.connectVpn), kConnectLimit);
  }
  screen.closeOverlay();
  if (gone())
    co_return false;
  screen.showSnackBar(QStringLiteral("VPN активирован на 1 час. Оплатите подписку для продления."),
                      kSnackBarDuration);
  co_return true;
}

void PaymentCoordinator::_openPaymentBot(const Plan &plan, PaymentScreen &screen) {
  // The user is read at this moment, so the id in the link belongs to whoever is signed in now.
  const QString start = paymentStartParameter(plan, currentUser());
  const QUrl app = paymentAppLink(m_deps.paymentBot, start);
  const QUrl web = paymentWebLink(m_deps.telegramWebHost, m_deps.paymentBot, start);
  bool opened = false;
  try {
    // A false result and an exception are handled alike: both lead to the web link.
    opened = screen.openUrl(app, UrlTarget::systemDefault);
  } catch (const std::exception &e) {
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: Telegram link not opened:" << e.what();
  }
  if (opened)
    return;
  try {
    screen.openUrl(web, UrlTarget::externalApplication);
  } catch (const std::exception &e) {
    qCInfo(lcSubscription).noquote() << "SUBSCRIPTION: payment web link not opened:" << e.what();
  }
}

} // namespace lirano
