#pragma once

#include "ui/session/logic/session_source.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lirano {

class Clock;

// The session record as the sign-in and set-up screens show it.
struct SessionSnapshot {
  Q_GADGET
  Q_PROPERTY(int status MEMBER status)
  Q_PROPERTY(bool loading MEMBER loading)
  Q_PROPERTY(bool hasError MEMBER hasError)
  Q_PROPERTY(QString error MEMBER error)
  Q_PROPERTY(bool hasUser MEMBER hasUser)
  Q_PROPERTY(bool referralActivated MEMBER referralActivated)
  Q_PROPERTY(bool trialActivated MEMBER trialActivated)
  Q_PROPERTY(QString successMessage MEMBER successMessage)
  Q_PROPERTY(QString greeting MEMBER greeting)
  Q_PROPERTY(bool subscriptionVisible MEMBER subscriptionVisible)
  Q_PROPERTY(bool subscriptionActive MEMBER subscriptionActive)
  Q_PROPERTY(QString subscriptionTitle MEMBER subscriptionTitle)
  Q_PROPERTY(QString subscriptionSubtitle MEMBER subscriptionSubtitle)
public:
  int status = 0; // AuthStatus as an integer
  bool loading = false;
  bool hasError = false;
  QString error;
  bool hasUser = false;
  bool referralActivated = false;
  bool trialActivated = true;
  QString successMessage; // the registration-success screen's message
  QString greeting;       // "Привет, {name}!"
  bool subscriptionVisible = false;
  bool subscriptionActive = false;
  QString subscriptionTitle;
  QString subscriptionSubtitle;

  static SessionSnapshot of(const SessionSource &session, const QDateTime &now);
};

// QML's view of the session: one snapshot and the intents the screens may call.
class SessionBridge : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Session)
  QML_SINGLETON
  Q_PROPERTY(lirano::SessionSnapshot state READ state NOTIFY changed)
public:
  SessionBridge(SessionSource &session, Clock &clock, QObject *parent = nullptr);
  static SessionBridge *create(QQmlEngine *qml, QJSEngine *js);

  SessionSnapshot state() const { return m_snapshot; }

  Q_INVOKABLE void signInAfterRegistration();
  Q_INVOKABLE void skipBinding();
  Q_INVOKABLE void logout();

signals:
  void changed();

private:
  void refresh();

  SessionSource &m_session;
  Clock &m_clock;
  SessionSnapshot m_snapshot;
};

} // namespace lirano
