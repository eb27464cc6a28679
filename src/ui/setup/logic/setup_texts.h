#pragma once

#include "core/models/user.h"
#include "features/common/failure_texts.h"
#include "features/devices/device_setup_controller.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lirano {

// Plan names as people read them; "—" when there is no plan, the code itself when unknown.
QString planDisplayName(const std::optional<QString> &planCode);

// "Привет, {name}!": the display name, else the login; empty name without a user.
QString setupGreeting(const std::optional<User> &user);

// The subscription box of the set-up screen.
struct SubscriptionSummary {
  bool visible = false; // only while a user is signed in
  bool active = false;
  QString title; // "Подписка активна" / "Подписка истекла"
  QString subtitle; // "{plan} · {days} дн. · {max} устр." / "Необходимо продлить"
};
SubscriptionSummary subscriptionSummary(const std::optional<User> &user, const QDateTime &now);

QString deviceLimitTitle(int count, int limit);

// Row title of a bound device: custom name, else device name, else "Устройство".
QString deviceRowTitle(const QString &customName, const QString &deviceName);
// Icon of a bound device on the set-up screen, by its type.
QString setupDeviceIcon(const QString &deviceType);

// The types offered when binding, in order: code and label.
struct DeviceTypeChoice {
  QString code;
  QString label;
};
const QList<DeviceTypeChoice> &deviceTypeChoices();

} // namespace lirano
