#include "core/platform/power_events.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <windows.h>
#endif

#ifdef LIRANO_HAVE_DBUS
#include "core/platform/power_events_logind.h"
#endif

namespace lirano {

namespace {

#ifdef Q_OS_WIN
// WM_POWERBROADCAST reaches every top-level window of the program, hidden ones included.
class WindowsPowerEvents final : public PowerEvents, public QAbstractNativeEventFilter {
public:
  WindowsPowerEvents() { QCoreApplication::instance()->installNativeEventFilter(this); }
  ~WindowsPowerEvents() override {
    if (QCoreApplication::instance())
      QCoreApplication::instance()->removeNativeEventFilter(this);
  }
  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override {
    if (type != "windows_generic_MSG")
      return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_POWERBROADCAST)
      return false;
    if (msg->wParam == PBT_APMSUSPEND)
      emit suspending();
    else if (msg->wParam == PBT_APMRESUMEAUTOMATIC)
      emit resumed();
    return false;
  }
};
#endif

class SystemReachability final : public NetworkReachability {
public:
  SystemReachability() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
      return; // nothing to tell: the network stays "reachable"
    QNetworkInformation *info = QNetworkInformation::instance();
    apply(info->reachability());
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) { apply(r); });
  }

private:
  void apply(QNetworkInformation::Reachability r) {
    // Unknown is not a loss: some backends say nothing until the first change.
    if (r == QNetworkInformation::Reachability::Unknown)
      return;
    setReachable(r == QNetworkInformation::Reachability::Online ||
                 r == QNetworkInformation::Reachability::Site);
  }
};

} // namespace

std::unique_ptr<PowerEvents> PowerEvents::create() {
#if defined(Q_OS_WIN)
  return std::make_unique<WindowsPowerEvents>();
#elif defined(LIRANO_HAVE_DBUS)
  return std::make_unique<LogindPowerEvents>();
#else
  return std::make_unique<PowerEvents>();
#endif
}

void NetworkReachability::setReachable(bool reachable) {
  if (reachable == m_reachable)
    return;
  m_reachable = reachable;
  emit reachableChanged(reachable);
}

std::unique_ptr<NetworkReachability> NetworkReachability::create() {
  return std::make_unique<SystemReachability>();
}

} // namespace lirano
