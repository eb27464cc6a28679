#pragma once

#include "core/async/clock.h"
#include "core/models/plan.h"
#include "core/models/user.h"
#include "features/common/failure_texts.h" // emergencyFailureMessage
#include "features/subscription/payment_screen.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace lirano {

class ApiClient;
class DeviceFingerprint;
class SecureStorage;

// What the payment flow needs of the other controllers. The main screen wires them:
//   currentUser        -> AuthNotifier.state().user (read afresh at each use)
//   refreshProfile     -> AuthNotifier.refreshProfile()
//   reloadSubscription -> SubscriptionNotifier.load()
//   loadExistingKey    -> HomeNotifier.loadExistingKey()
//   connectVpn         -> HomeNotifier.connect()
//   vpnConnected       -> HomeState.vpnStatus == connected
//   hasCurrentKey      -> HomeState.currentKey is present
// A hook left empty counts as "no user", "nothing to do" or false. A task hook should return
// the controller's own task (`[&home] { return home.connect(); }`), not a lambda coroutine,
// whose captures would not outlive the call.
struct PaymentHooks {
  std::function<std::optional<User>()> currentUser;
  std::function<QCoro::Task<>()> refreshProfile;
  std::function<QCoro::Task<>()> reloadSubscription;
  std::function<QCoro::Task<>()> loadExistingKey;
  std::function<QCoro::Task<>()> connectVpn;
  std::function<bool()> vpnConnected;
  std::function<bool()> hasCurrentKey;
};

struct PaymentDeps {
  ApiClient &api;
  DeviceFingerprint &fingerprint;
  SecureStorage &secure;
  Clock &clock;
  QString paymentBot;      // BuildSettings::paymentBot
  QString telegramWebHost; // BuildSettings::telegramWebHost
  PaymentHooks hooks;
};

// One press of a plan's pay, upgrade or renew button: the price quote, the order dialog, for an
// expired subscription the offer of one hour of VPN (Telegram may be reachable only through it),
// the Stars explanation, and opening the payment bot. The flow ends once the bot is opened; it
// never waits for the payment. It stops silently whenever the screen is no longer on display
// after a wait. The screen object must outlive the flow.
class PaymentCoordinator : public QObject {
  Q_OBJECT
public:
  static constexpr Millis kEmergencyRequestLimit{20000};
  static constexpr Millis kReloadLimit{5000};
  static constexpr Millis kLoadKeyLimit{5000};
  static constexpr Millis kConnectLimit{10000};
  static constexpr Millis kPauseAfterConnect{1000};
  static constexpr Millis kSnackBarDuration{4000};

  explicit PaymentCoordinator(PaymentDeps deps, QObject *parent = nullptr);

  QCoro::Task<> handlePayment(Plan plan, PaymentScreen &screen);

  std::optional<User> currentUser() const;

private:
  // The overlay, the request, the key cache and the reloads; true when the flow goes on to the
  // Stars explanation.
  QCoro::Task<bool> _activateEmergencyAccess(PaymentScreen &screen);
  // Application link first, the web link in the browser when that fails. Shows nothing.
  void _openPaymentBot(const Plan &plan, PaymentScreen &screen);

  PaymentDeps m_deps;
};

} // namespace lirano
