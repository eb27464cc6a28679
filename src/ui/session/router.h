#pragma once

#include "ui/session/logic/session_source.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lirano {

// The router: the location shown, kept where the session status allows it. The redirect runs
// on every navigation and on every change of the session record.
class Router : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
public:
  explicit Router(SessionSource &session, QObject *parent = nullptr);
  static Router *create(QQmlEngine *qml, QJSEngine *js);

  QString location() const { return m_location; }
  // Opens a location; the redirect may send it elsewhere.
  Q_INVOKABLE void go(const QString &location);

  // The root's one-time layout check on a routed page: logs the window's shortest side once.
  // A desktop window has no orientation to lock, so the portrait request is skipped.
  Q_INVOKABLE void pageShown(double width, double height);

signals:
  void locationChanged();

private:
  void refresh();

  SessionSource &m_session;
  QString m_location;
  bool m_orientationDecided = false;
};

} // namespace lirano
