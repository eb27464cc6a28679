#pragma once

#include <QObject>

#include <memory>

namespace lirano {

// The computer going to sleep and waking up. The real sources are the Windows power broadcast
// and, elsewhere, logind's PrepareForSleep signal on the system D-Bus; tests emit by hand.
class PowerEvents : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // The source for this system; one that never emits where none is available.
  static std::unique_ptr<PowerEvents> create();

signals:
  void suspending();
  void resumed();
};

// Whether the network is reachable, from QNetworkInformation; tests set it by hand.
class NetworkReachability : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // The system's source; one that always says "reachable" where the system tells nothing.
  static std::unique_ptr<NetworkReachability> create();

  // Begins following the system (loading its network backend, a few MiB on some systems);
  // until then the network counts as reachable. Only a loss while a tunnel is up matters, so the
  // program calls this when one first comes up. Again: nothing.
  virtual void start() {}

  bool isReachable() const { return m_reachable; }
  // Emits reachableChanged when the value changes.
  void setReachable(bool reachable);

signals:
  void reachableChanged(bool reachable);

private:
  bool m_reachable = true;
};

} // namespace lirano
