/*
 * Declares the flat value type through which QML reads the session. AuthSnapshot::of builds a
 * complete new value from an AuthState, and the properties expose its members directly.
 */
#pragma once

#include "features/auth/auth_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace lirano {

// The session record as QML sees it (one value behind AuthNotifier.snapshot).
struct AuthSnapshot {
  // A gadget has no signals, so a changed member notifies nobody; bindings update only when the
  // whole value is replaced by its owner.
  Q_GADGET
  Q_PROPERTY(lirano::AuthStatusNs::AuthStatus status MEMBER status)
  Q_PROPERTY(QString error MEMBER error)
  Q_PROPERTY(bool hasError MEMBER hasError)
  Q_PROPERTY(bool hasDevice MEMBER hasDevice)
  Q_PROPERTY(bool referralActivated MEMBER referralActivated)
  Q_PROPERTY(bool trialActivated MEMBER trialActivated)
  Q_PROPERTY(bool hasUser MEMBER hasUser)
  Q_PROPERTY(qint64 userId MEMBER userId)
  Q_PROPERTY(QString username MEMBER username)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString email MEMBER email)
  Q_PROPERTY(bool isSuperuser MEMBER isSuperuser)
  Q_PROPERTY(QString subscriptionPlan MEMBER subscriptionPlan)
  Q_PROPERTY(QString tarifName MEMBER tarifName)
  Q_PROPERTY(QDateTime subscriptionExpiresAt MEMBER subscriptionExpiresAt)
  Q_PROPERTY(int maxDevices MEMBER maxDevices)
public:
  AuthStatus status = AuthStatus::initial;
  QString error;
  // Test this and hasUser before reading the fields they cover, whose defaults look like ordinary
  // values.
  bool hasError = false;
  bool hasDevice = false;
  bool referralActivated = false;
  // True by default, as in AuthState; it says something only in the registered state.
  bool trialActivated = true;
  bool hasUser = false;
  qint64 userId = 0;
  QString username;
  QString name;
  QString email;
  bool isSuperuser = false;
  QString subscriptionPlan;
  QString tarifName;
  QDateTime subscriptionExpiresAt; // invalid when there is none
  int maxDevices = 3;

  static AuthSnapshot of(const AuthState &state);
};

} // namespace lirano
