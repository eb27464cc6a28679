#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lirano {

// The main screen's wiring: hooks and start-up data after its first frame, the foreground
// rules, the subscription reload. The work itself is the program's (UiContext::mainScreen).
class MainScreenHooks : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  // The tunnel is up: the VPN tab shows the filled shield.
  Q_PROPERTY(bool vpnConnected READ vpnConnected NOTIFY vpnConnectedChanged)
public:
  using QObject::QObject;

  bool vpnConnected() const;
  void classBegin() override {}
  void componentComplete() override;

  // Once per main screen, after its first frame.
  Q_INVOKABLE void firstFrame();
  Q_INVOKABLE void resumed();
  Q_INVOKABLE void loadSubscription();

signals:
  void vpnConnectedChanged();

private:
  bool m_started = false;
};

} // namespace lirano
