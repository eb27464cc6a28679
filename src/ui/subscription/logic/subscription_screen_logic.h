#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/logging/try_or_log.h"
#include "core/models/plan.h"
#include "core/models/user.h"
#include "features/common/failure_texts.h" // promoFailureText
#include "features/common/state_notifier.h"
#include "features/subscription/payment_screen.h"
#include "features/subscription/subscription_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace lirano {

class PaymentCoordinator;
class SubscriptionNotifier;

// What the subscription screen works with besides the session. The program hands out its
// registry's controllers; UI tests their own.
struct SubscriptionScreenDeps {
  SubscriptionNotifier &subscription;
  PaymentCoordinator &payment;
  Clock &clock;
  // AuthNotifier.refreshProfile and HomeNotifier.loadExistingKey; an empty one does nothing.
  std::function<QCoro::Task<>()> refreshProfile;
  std::function<QCoro::Task<>()> loadExistingKey;
  // The platform's URL opener: false when the link could not be opened.
  std::function<bool(const QUrl &, UrlTarget)> openUrl;
};

// Runs a hook that may be empty or throw before it starts; a failure is logged and goes no
// further.
QCoro::Task<> runScreenHook(FailureLog log, const char *what, std::function<QCoro::Task<>()> hook);

// Pull to refresh, the title's button and F5: profile and plans together. Completes when both
// have ended or after 10 s, whichever is first (the work itself goes on).
inline constexpr Millis kRefreshLimit{10000};
QCoro::Task<> refreshSubscriptionScreen(SubscriptionScreenDeps deps);

// Binding this computer after the two dialogs; the text for the snack bar: the controller's
// failure text, or "Устройство привязано" (then the device key is loaded, not waited for).
QCoro::Task<QString> bindThisComputer(SubscriptionScreenDeps deps, QString customName,
                                      QString deviceType);

// The promo-code section's own record.
struct PromoCodeState {
  bool applying = false;
  std::optional<QString> error; // red, below the controller's green result
  quint64 clearedField = 0;     // rises each time a success empties the field
};

// The promo-code section: applies a code and keeps its own error text. The green result lives
// in the subscription controller (`promoApplyResult`), so it outlasts reloads and tab changes.
class PromoCodeSection : public StateNotifier<PromoCodeState> {
  Q_OBJECT
public:
  explicit PromoCodeSection(SubscriptionScreenDeps deps, QObject *parent = nullptr);

  // The field's text; blank text does nothing.
  QCoro::Task<> apply(QString text);

private:
  SubscriptionScreenDeps m_deps;
  TaskScope m_tasks; // the reloads after a code was accepted
};

// Accent of a plan card by plan code: a palette colour name and an icon.
struct PlanAccent {
  QString color; // "blue", "amber", "pink" (AppTheme.palette)
  QString icon;
  bool creamButtonText = false; // plan_3 cards write their button in cream
};
PlanAccent planAccent(const QString &code);

// The current-plan block (only with a signed-in user).
struct CurrentPlanBlock {
  bool visible = false;
  bool active = false;
  QString status;      // "Активна" / "Истекла"
  QString name;        // the current plan's name
  QString devicesChip; // "{max_devices} устр."
  QString daysChip;    // User.daysDisplay
  QString email;
  QString expires; // "до {date}", empty without an expiry
};
CurrentPlanBlock currentPlanBlock(const std::optional<User> &user, const QList<Plan> &plans,
                                  const QDateTime &now);

inline const QString kLoadErrorLine =
    QStringLiteral("Не удалось загрузить данные. Потяните вниз для обновления.");

} // namespace lirano
