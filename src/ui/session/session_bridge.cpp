#include "session_bridge.h"

#include "app_ui_context.h"

#include "core/async/clock.h"
#include "ui/auth/logic/sign_in_texts.h"
#include "ui/setup/logic/setup_texts.h"

#include <QQmlEngine>

namespace lirano {

SessionSnapshot SessionSnapshot::of(const SessionSource &session, const QDateTime &now) {
  SessionSnapshot s;
  s.status = int(session.status());
  s.loading = session.status() == AuthStatus::loading;
  s.error = session.error().value_or(QString());
  s.hasError = session.error().has_value();
  const auto user = session.user();
  s.hasUser = user.has_value();
  s.referralActivated = session.referralActivated();
  s.trialActivated = session.trialActivated();
  s.successMessage = registerSuccessMessage(s.trialActivated);
  s.greeting = setupGreeting(user);
  const auto summary = subscriptionSummary(user, now);
  s.subscriptionVisible = summary.visible;
  s.subscriptionActive = summary.active;
  s.subscriptionTitle = summary.title;
  s.subscriptionSubtitle = summary.subtitle;
  return s;
}

SessionBridge::SessionBridge(SessionSource &session, Clock &clock, QObject *parent)
    : QObject(parent), m_session(session), m_clock(clock) {
  connect(&m_session, &SessionSource::changed, this, &SessionBridge::refresh);
  m_snapshot = SessionSnapshot::of(m_session, m_clock.now());
}

SessionBridge *SessionBridge::create(QQmlEngine *qml, QJSEngine *) {
  auto *bridge = UiContext::of(qml)->sessionBridge();
  QQmlEngine::setObjectOwnership(bridge, QQmlEngine::CppOwnership);
  return bridge;
}

void SessionBridge::refresh() {
  m_snapshot = SessionSnapshot::of(m_session, m_clock.now());
  emit changed();
}

void SessionBridge::signInAfterRegistration() {
  m_session.signInAfterRegistration();
}
void SessionBridge::skipBinding() {
  m_session.skipBinding();
}
void SessionBridge::logout() {
  m_session.logout();
}

} // namespace lirano
