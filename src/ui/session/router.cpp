#include "router.h"

#include "app_ui_context.h"

#include "core/logging/log.h"
#include "ui/session/logic/routes.h"

#include <QQmlEngine>

#include <algorithm>

namespace lirano {

Router::Router(SessionSource &session, QObject *parent)
    : QObject(parent), m_session(session), m_location(routes::initial) {
  connect(&m_session, &SessionSource::changed, this, &Router::refresh);
  refresh();
}

Router *Router::create(QQmlEngine *qml, QJSEngine *) {
  auto *router = UiContext::of(qml)->routerProvider();
  QQmlEngine::setObjectOwnership(router, QQmlEngine::CppOwnership);
  return router;
}

void Router::go(const QString &location) {
  const QString target =
      routes::pathOf(routes::redirect(m_session.status(), location).value_or(location));
  if (target == m_location)
    return;
  qCDebug(lcUi).noquote() << "ROUTER:" << m_location << "->" << target;
  m_location = target;
  emit locationChanged();
}

void Router::refresh() {
  go(m_location);
}

void Router::pageShown(double width, double height) {
  const double side = std::min(width, height);
  if (m_orientationDecided || side <= 0)
    return;
  m_orientationDecided = true;
  const bool isTablet = side >= 550;
  qCInfo(lcUi).noquote() << QStringLiteral("ORIENTATION: shortestSide=%1 isTablet=%2")
                                .arg(side)
                                .arg(isTablet ? QStringLiteral("true") : QStringLiteral("false"));
  if (!isTablet)
    qCInfo(lcUi).noquote() << "ORIENTATION: portrait lock skipped (desktop window)";
}

} // namespace lirano
