#include "core/platform/power_events.h"

#include <QCoreApplication>
#include <QNetworkInformation>

#ifdef Q_OS_WIN
#include "core/platform/hidden_window.h"
#endif

#ifdef LIRANO_HAVE_DBUS
#include "core/platform/power_events_logind.h"
#endif

namespace lirano {

namespace {

#ifdef Q_OS_WIN
// WM_POWERBROADCAST to a hidden window of our own, so sleep and resume are seen while the
// program runs in the tray without any window. The registration makes PCs with Modern Standby
// tell it too (they tell only programs that ask); a PC that also broadcasts then sends the same
// event twice, so a repeat is dropped.
class WindowsPowerEvents final : public PowerEvents {
public:
  WindowsPowerEvents()
      : m_window(L"LiranoPowerEvents",
                 [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                   if (message != WM_POWERBROADCAST)
                     return std::nullopt;
                   if (wParam == PBT_APMSUSPEND)
                     report(Event::suspending);
                   else if (wParam == PBT_APMRESUMEAUTOMATIC)
                     report(Event::resumed);
                   return TRUE;
                 }) {
    if (m_window.handle())
      m_registration =
          RegisterSuspendResumeNotification(m_window.handle(), DEVICE_NOTIFY_WINDOW_HANDLE);
  }
  ~WindowsPowerEvents() override {
    if (m_registration)
      UnregisterSuspendResumeNotification(m_registration);
  }

private:
  enum class Event { none, suspending, resumed };

  void report(Event event) {
    if (event == m_last)
      return;
    m_last = event;
    if (event == Event::suspending)
      emit suspending();
    else
      emit resumed();
  }

  Event m_last = Event::none;
  HiddenWindow m_window;
  HPOWERNOTIFY m_registration = nullptr;
};
#endif

class SystemReachability final : public NetworkReachability {
public:
  void start() override {
    if (m_started)
      return;
    m_started = true;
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

  bool m_started = false;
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
