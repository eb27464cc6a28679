#pragma once

#include "core/models/device.h"
#include "core/models/plan.h"
#include "core/util/json.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace lirano {

// Fields of a SubscriptionState copy. An unset member keeps the old value, except `error`, which
// every copy replaces (unset = cleared). The nullable fields take a nested optional: set to an
// empty inner value to clear them. Each clearing flag wins over a value given for its field.
struct SubscriptionChanges {
  std::optional<QList<Plan>> plans{};
  std::optional<QList<Device>> devices{};
  std::optional<bool> isLoading{};
  std::optional<bool> isBinding{};
  std::optional<QString> unbindingDeviceId{};
  std::optional<QString> error{};
  std::optional<std::optional<QString>> currentDeviceId{};
  std::optional<int> discountPercent{};
  std::optional<QMap<QString, Json>> planPriceInfo{};
  std::optional<int> referralDiscountPercent{};
  std::optional<int> promoPermanentPercent{};
  std::optional<int> promoTempPercent{};
  std::optional<std::optional<QString>> promoTempLabel{};
  std::optional<std::optional<QString>> discountSource{};
  std::optional<QString> promoApplyResult{};
  bool clearUnbinding = false;
  bool clearPromoResult = false;
};

// What the subscription screen shows about the commercial side of the account. Replaced whole
// on every change.
struct SubscriptionState {
  QList<Plan> plans;                        // plans on sale, in the server's order
  QList<Device> devices;                    // devices bound to the account, as sent
  bool isLoading = false;                   // a load runs while there are no plans to show
  bool isBinding = false;                   // binding this computer is in progress
  std::optional<QString> unbindingDeviceId; // device whose unbinding is in progress
  std::optional<QString> error;             // last failure the screen must show
  std::optional<QString> currentDeviceId;   // this computer's device_id
  int discountPercent = 0;                  // total discount, within 0..100
  QMap<QString, Json> planPriceInfo;        // server price record per plan code
  int referralDiscountPercent = 0;          // the referral discount
  int promoPermanentPercent = 0;            // largest permanent promo discount
  int promoTempPercent = 0;                 // largest limited-use promo discount with uses left
  std::optional<QString> promoTempLabel;    // "на 1 покупку", "на {n} покупок"
  std::optional<QString> discountSource;    // "referrer": the user invited others (permanent)
  std::optional<QString> promoApplyResult;  // text of the last promo-code attempt

  using Changes = SubscriptionChanges;
  SubscriptionState copyWith(Changes changes) const;
  SubscriptionState copyWith() const { return copyWith(Changes{}); }

  // This computer is among the bound devices.
  bool isCurrentDeviceBound() const;
};

// A device record's "device_id" when it is a text (absent for anything else).
std::optional<QString> deviceIdOf(const Device &device);

} // namespace lirano
