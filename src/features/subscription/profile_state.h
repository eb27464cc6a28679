#pragma once

#include "core/models/user.h"
#include "core/util/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lirano {

// The profile screen's own record; lives as long as the screen. The text fields stay in the
// screen: the controller gets their content with each intent.
struct ProfileState {
  bool savingName = false;
  bool changingPassword = false;
  bool loggingOut = false;
  std::optional<Json> referralData;     // the last referral answer shown (an object)
  bool referralLoading = true;          // the referral section shows a spinner
  std::optional<QString> referralError; // the referral section shows this and "Повторить"
};

// One invited friend as the referral section lists them.
struct InvitedFriend {
  QString letter; // the name's first letter in capitals; empty for an empty name
  QString name;   // "—" when missing
  bool active = false;
  QString statusText; // "Активен" or "Ожидание"
  bool operator==(const InvitedFriend &) const = default;
};

// The referral answer as the section shows it. Read leniently: a missing or mistyped value
// shows its default.
struct ReferralView {
  QString code; // "—" without one
  int completedCount = 0;
  QString discountText; // no decimal places and "%"
  bool discountPositive = false;
  QList<InvitedFriend> invited;

  static ReferralView of(const Json &answer);
};

// The account part of the screen: avatar letter, names and the subscription rows.
struct AccountView {
  QString avatarLetter; // first letter of the name, else of the login name, else "?"
  QString displayName;  // name when not empty, else the login name
  QString handle;       // "@{username}"; empty with no user
  QString email;
  QString planName;
  bool subscriptionActive = false;
  QString statusText; // "Активна" or "Истекла"
  QString daysText;
  QString maxDevicesText;
  QString expiresText; // day.month.year, or "—"

  static AccountView of(const std::optional<User> &user, const QDateTime &now);
};

// The first character (a whole code point) of `text` in capitals; empty for empty text.
QString capitalInitial(const QString &text);

} // namespace lirano
