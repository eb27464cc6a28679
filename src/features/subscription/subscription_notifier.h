#pragma once

#include "core/async/task_scope.h"
#include "core/logging/try_or_log.h"
#include "core/util/json.h"
#include "features/common/state_notifier.h"
#include "features/subscription/subscription_state.h"

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lirano {

class ApiClient;
class DeviceFingerprint;
class NotificationService;
class PreferenceStore;
class SecureStorage;

struct SubscriptionDeps {
  ApiClient &api; // the registry's shared client
  PreferenceStore &store;
  SecureStorage &secure;
  DeviceFingerprint &fingerprint;
  NotificationService &notices;
};

// Plans, prices, discounts and the account's devices for the subscription screen. Fills its
// record from the preference-store cache at once, from the start-up bundle, and from four
// backend requests made together; binds this computer and unbinds any device. Operations never
// throw: failures end in the record (`error`) or in the returned value.
//
// `load` and `loadFromStartup` wait for the apply step (and any failure inside it is caught and
// lowers `isLoading`); the price step runs on afterwards, so `planPriceInfo` may arrive later.
class SubscriptionNotifier : public StateNotifier<SubscriptionState> {
  Q_OBJECT
public:
  // Reads the cache at once and the device identity without waiting.
  explicit SubscriptionNotifier(SubscriptionDeps deps, QObject *parent = nullptr);
  ~SubscriptionNotifier() override;

  QCoro::Task<> load();
  // The start-up bundle ("plans", "devices", "referral", "promo"); a malformed one falls back
  // to `load`.
  QCoro::Task<> loadFromStartup(Json bundle);
  // Absent on success, else the message for a snack bar ("Ошибка привязки: ...").
  QCoro::Task<std::optional<QString>> bindCurrentDevice(std::optional<QString> customName,
                                                        QString deviceType);
  // True when unbound; on failure `error` holds "Ошибка отвязки: ...".
  QCoro::Task<bool> unbindDevice(QString deviceId);
  // Absent text clears the promo result.
  void setPromoResult(std::optional<QString> text);
  // Sends a promo code; the backend's message for an accepted one, else the text to show.
  struct PromoOutcome {
    bool accepted = false;
    QString text;
  };
  QCoro::Task<PromoOutcome> applyPromoCode(QString code);
  // Where the screen's own steps log their failures (with the backend's debug log).
  FailureLog failures(const QLoggingCategory &(*category)(), const char *area) const;

  // Installed by the main screen: after this computer itself was unbound (clear the VPN key,
  // tell the session), and after it was bound (tell the session, fetch the cascade keys).
  using Hook = std::function<void()>;
  void setOnCurrentDeviceUnbound(Hook hook) { m_onCurrentDeviceUnbound = std::move(hook); }
  void setOnDeviceBound(Hook hook) { m_onDeviceBound = std::move(hook); }

  // Price steps started and not yet finished.
  int pendingPriceSteps() const { return m_pendingPriceSteps; }

signals:
  // A price step ended (with or without new prices).
  void priceStepFinished();

private:
  void _loadFromCache();
  QCoro::Task<> _readDeviceId();
  QCoro::Task<> _applyData(QList<Plan> plans, QList<Device> devices, Json referral, Json promo);
  void _saveToCache(const QList<Plan> &plans, const QList<Device> &devices, int referralPercent,
                    const std::optional<QString> &referralSource);
  QCoro::Task<> _loadPlanPrices(QList<Plan> plans);
  void update(SubscriptionState::Changes changes);
  void startPriceStep(QList<Plan> plans);

  SubscriptionDeps m_deps;
  Hook m_onCurrentDeviceUnbound;
  Hook m_onDeviceBound;
  int m_pendingPriceSteps = 0;
  TaskScope m_tasks;
};

} // namespace lirano
