#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lirano {

class SessionSource;

// The sign-in and registration buttons: the input checks in their order, then the session's
// operation with the cleaned values. Each returns the brief message to show, or an empty text
// when the request went out.
class SignInForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
public:
  explicit SignInForm(QObject *parent = nullptr);
  // For tests and for use outside QML.
  explicit SignInForm(SessionSource &session, QObject *parent = nullptr);

  Q_INVOKABLE QString submitLogin(const QString &login, const QString &password);
  Q_INVOKABLE QString submitRegistration(const QString &login, const QString &name,
                                         const QString &email, const QString &password,
                                         const QString &repeatedPassword,
                                         const QString &referralCode);

private:
  SessionSource *session();
  SessionSource *m_session = nullptr;
};

} // namespace lirano
