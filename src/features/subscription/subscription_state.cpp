/*
 * Makes the next subscription state from the current one and tells whether this computer is
 * already bound. A copy starts as the full old state, takes over the supplied changes and lets
 * each clearing flag act after the value for its field. The binding check compares ids read from
 * the raw device records.
 */
#include "features/subscription/subscription_state.h"

namespace lirano {

SubscriptionState SubscriptionState::copyWith(Changes c) const {
  SubscriptionState next = *this;
  if (c.plans)
    next.plans = std::move(*c.plans);
  if (c.devices)
    next.devices = std::move(*c.devices);
  if (c.isLoading)
    next.isLoading = *c.isLoading;
  if (c.isBinding)
    next.isBinding = *c.isBinding;
  if (c.unbindingDeviceId)
    next.unbindingDeviceId = std::move(c.unbindingDeviceId);
  if (c.clearUnbinding)
    next.unbindingDeviceId.reset();
  // Assigned without a check, so a caller that wants the old error to survive an unrelated change
  // must pass it again.
  next.error = std::move(c.error);
  if (c.currentDeviceId)
    next.currentDeviceId = std::move(*c.currentDeviceId);
  if (c.discountPercent)
    next.discountPercent = *c.discountPercent;
  if (c.planPriceInfo)
    next.planPriceInfo = std::move(*c.planPriceInfo);
  if (c.referralDiscountPercent)
    next.referralDiscountPercent = *c.referralDiscountPercent;
  if (c.promoPermanentPercent)
    next.promoPermanentPercent = *c.promoPermanentPercent;
  if (c.promoTempPercent)
    next.promoTempPercent = *c.promoTempPercent;
  if (c.promoTempLabel)
    next.promoTempLabel = std::move(*c.promoTempLabel);
  if (c.discountSource)
    next.discountSource = std::move(*c.discountSource);
  if (c.promoApplyResult)
    next.promoApplyResult = std::move(c.promoApplyResult);
  if (c.clearPromoResult)
    next.promoApplyResult.reset();
  return next;
}

std::optional<QString> deviceIdOf(const Device &device) {
  if (!device.raw.is_object())
    return std::nullopt;
  const auto it = device.raw.find("device_id");
  if (it == device.raw.end() || !it->is_string())
    return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

bool SubscriptionState::isCurrentDeviceBound() const {
  // Two empty optionals compare equal, so without this exit an unknown computer would match a
  // device record that has no usable id.
  if (!currentDeviceId)
    return false;
  for (const Device &d : devices)
    if (deviceIdOf(d) == currentDeviceId)
      return true;
  return false;
}

} // namespace lirano
