#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lirano {

// The main screen's wiring: hooks and start-up data after its first frame, the foreground
// rules, the subscription reload. The work itself is the program's (UiContext::mainScreen).
class MainScreenHooks : public QObject {
  Q_OBJECT
  QML_ELEMENT
public:
  using QObject::QObject;

  // Once per main screen, after its first frame.
  Q_INVOKABLE void firstFrame();
  Q_INVOKABLE void resumed();
  Q_INVOKABLE void loadSubscription();

private:
  bool m_started = false;
};

} // namespace lirano
