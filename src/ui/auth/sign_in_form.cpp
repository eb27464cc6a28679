#include "sign_in_form.h"

#include "features/auth/login_input.h"
#include "features/auth/registration_checks.h"
#include "ui/session/app_ui_context.h"
#include "ui/session/logic/session_source.h"

#include <QQmlEngine>

namespace lirano {

SignInForm::SignInForm(QObject *parent) : QObject(parent) {}

SignInForm::SignInForm(SessionSource &session, QObject *parent)
    : QObject(parent), m_session(&session) {}

SessionSource *SignInForm::session() {
  if (!m_session)
    m_session = &UiContext::of(qmlEngine(this))->session();
  return m_session;
}

QString SignInForm::submitLogin(const QString &login, const QString &password) {
  // A request already running keeps the button disabled; a second submit changes nothing.
  if (session()->status() == AuthStatus::loading)
    return {};
  const auto request = makeLoginRequest(login, password);
  if (!request)
    return kFillAllFieldsMessage;
  session()->login(*request);
  return {};
}

QString SignInForm::submitRegistration(const QString &login, const QString &name,
                                       const QString &email, const QString &password,
                                       const QString &repeatedPassword,
                                       const QString &referralCode) {
  if (session()->status() == AuthStatus::loading)
    return {};
  const auto checked =
      checkRegistration({login, name, email, password, repeatedPassword, referralCode});
  if (const auto *message = std::get_if<QString>(&checked))
    return *message;
  session()->registerAccount(std::get<RegistrationRequest>(checked));
  return {};
}

} // namespace lirano
