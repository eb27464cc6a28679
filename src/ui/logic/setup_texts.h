#pragma once

#include "core/models/user.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lirano {

// Plan names as people read them; "—" when there is no plan, the code itself when unknown.
QString planDisplayName(const std::optional<QString> &planCode);

// A binding refusal counts as the device limit when its detail holds one of these words
// (case-sensitive, as the backend writes them).
bool isDeviceLimitDetail(const QString &detail);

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

// Device limit of the account (3 without a user).
int deviceLimit(const std::optional<User> &user);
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

// Why a binding attempt failed, as far as the screen cares.
struct BindFailure {
  enum class Kind { timeout, http, other };
  Kind kind = Kind::other;
  int status = 0; // HTTP status for Kind::http
  QString detail; // the error answer's "detail" text, when any
};

// What the screen does with a failed binding call.
enum class BindFailureHandling {
  limitReached, // reload the devices and show the limit message
  treatAsBound, // a 400 without a limit word: go on as bound
  showError,    // bindFailureMessage()
};
BindFailureHandling classifyBindFailure(const BindFailure &failure);
QString bindFailureMessage(const BindFailure &failure);

inline const QString kDeviceLimitMessage =
    QStringLiteral("Достигнут лимит устройств. Отвяжите одно из привязанных устройств.");

} // namespace lirano
