/*
 * Puts user, plan and device data into the words and icon names of the set-up screen. The
 * functions keep no state of their own, and the time comes in as an argument, so a summary depends
 * only on what the caller passes. The table of device types also feeds the subscription screen's
 * chooser.
 */
#include "ui/setup/logic/setup_texts.h"

#include "features/subscription/plan_display.h"

namespace lirano {

// One table for the whole program: the subscription screens use the same words.
QString planDisplayName(const std::optional<QString> &planCode) {
  return display::planDisplayName(planCode);
}

QString setupGreeting(const std::optional<User> &user) {
  // Stays empty without a user, which gives "Привет, !".
  QString name;
  if (user)
    name = user->name.isEmpty() ? user->username : user->name;
  return QStringLiteral("Привет, %1!").arg(name);
}

SubscriptionSummary subscriptionSummary(const std::optional<User> &user, const QDateTime &now) {
  SubscriptionSummary s;
  if (!user)
    return s;
  s.visible = true;
  // An expired subscription still shows the box; only a missing user hides it.
  s.active = user->isSubscriptionActive(now);
  if (s.active) {
    s.title = QStringLiteral("Подписка активна");
    s.subtitle = QStringLiteral("%1 · %2 дн. · %3 устр.")
                     .arg(planDisplayName(user->subscriptionPlan))
                     .arg(user->daysRemaining(now))
                     .arg(user->maxDevices);
  } else {
    s.title = QStringLiteral("Подписка истекла");
    s.subtitle = QStringLiteral("Необходимо продлить");
  }
  return s;
}

QString deviceLimitTitle(int count, int limit) {
  return QStringLiteral("Достигнут лимит устройств (%1/%2)").arg(count).arg(limit);
}

QString deviceRowTitle(const QString &customName, const QString &deviceName) {
  if (!customName.isEmpty())
    return customName;
  if (!deviceName.isEmpty())
    return deviceName;
  return QStringLiteral("Устройство");
}

// The chooser's "laptop", "android_tv" and "other" have no icon of their own here and get
// "devices", as does an unknown or empty type.
QString setupDeviceIcon(const QString &deviceType) {
  if (deviceType == QLatin1String("smartphone") || deviceType == QLatin1String("tablet") ||
      deviceType == QLatin1String("computer"))
    return deviceType;
  return QStringLiteral("devices");
}

const QList<DeviceTypeChoice> &deviceTypeChoices() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const QList<DeviceTypeChoice> choices{
      {QStringLiteral("smartphone"), QStringLiteral("Смартфон")},
      {QStringLiteral("tablet"), QStringLiteral("Планшет")},
      {QStringLiteral("computer"), QStringLiteral("Компьютер")},
      {QStringLiteral("laptop"), QStringLiteral("Ноутбук")},
      {QStringLiteral("android_tv"), QStringLiteral("Android TV")},
      {QStringLiteral("other"), QStringLiteral("Другое")},
  };
  return choices;
}

} // namespace lirano
