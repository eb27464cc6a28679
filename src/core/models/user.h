#pragma once

#include "core/async/clock.h"
#include "core/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// The signed-in user's profile ("/auth/me", sign-in answers, the start-up bundle).
struct User {
  qint64 id = 0;
  QString username;
  QString name;
  QString email;
  bool isSuperuser = false;
  std::optional<QString> subscriptionPlan;
  std::optional<QDateTime> subscriptionExpiresAt;
  int maxDevices = 3;
  std::optional<QString> tarifName;
  int freeDaysRemaining = 0;
  // The object as the server sent it (the user cache keeps this form).
  Json raw;

  static User fromJson(const Json &json);

  // Derived values, always against the given moment (the injected clock's now).
  bool isSubscriptionActive(const QDateTime &now) const;
  int daysRemaining(const QDateTime &now) const;
  int actualFreeDays(const QDateTime &now) const;
  int paidDaysRemaining(const QDateTime &now) const;
  QString daysDisplay(const QDateTime &now) const;

  bool isSubscriptionActive(const Clock &clock) const { return isSubscriptionActive(clock.now()); }
  int daysRemaining(const Clock &clock) const { return daysRemaining(clock.now()); }
  int actualFreeDays(const Clock &clock) const { return actualFreeDays(clock.now()); }
  int paidDaysRemaining(const Clock &clock) const { return paidDaysRemaining(clock.now()); }
  QString daysDisplay(const Clock &clock) const { return daysDisplay(clock.now()); }
};

} // namespace lirano
