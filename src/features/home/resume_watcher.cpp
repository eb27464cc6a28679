/*
 * Turns wake-ups and network losses into one delayed restart of the tunnel. An event sets
 * m_pending, arm() starts a single-shot timer once the network is reachable, and fire() asks
 * m_meantToBeConnected before it restarts. Sleep or a lost network stops the timer but leaves
 * m_pending set, so the network's return arms it again.
 */
#include "features/home/resume_watcher.h"

#include "core/logging/log.h"
#include "core/platform/power_events.h"

namespace lirano {

ResumeWatcher::ResumeWatcher(Clock &clock, std::function<bool()> meantToBeConnected,
                             std::function<void()> restart, QObject *parent)
    : QObject(parent), m_clock(clock), m_meantToBeConnected(std::move(meantToBeConnected)),
      m_restart(std::move(restart)) {}

ResumeWatcher::~ResumeWatcher() = default;

void ResumeWatcher::watch(PowerEvents *power, NetworkReachability *network) {
  if (power) {
    connect(power, &PowerEvents::suspending, this, &ResumeWatcher::onSuspending);
    connect(power, &PowerEvents::resumed, this, &ResumeWatcher::onResumed);
  }
  if (network) {
    // The signal reports later changes only; without this first reading the member's default,
    // reachable, would stand even when the program starts offline.
    m_reachable = network->isReachable();
    connect(network, &NetworkReachability::reachableChanged, this,
            &ResumeWatcher::onReachabilityChanged);
  }
}

bool ResumeWatcher::isSettling() const {
  return m_settle && m_settle->isActive();
}

void ResumeWatcher::onSuspending() {
  // A restart planned before the sleep would fire on a half-woken machine.
  if (m_settle)
    m_settle->stop();
}

void ResumeWatcher::onResumed() {
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: the computer woke up");
  m_pending = true;
  if (m_reachable)
    arm();
}

void ResumeWatcher::onReachabilityChanged(bool reachable) {
  m_reachable = reachable;
  if (!reachable) {
    if (m_settle)
      m_settle->stop();
    // Only a loss while the tunnel should be up calls for a restart when the network returns.
    if (m_meantToBeConnected())
      m_pending = true;
    return;
  }
  if (m_pending)
    arm();
}

// A wake-up at 0 s and another at 3 s give one restart at 8 s, not one at 5 s.
void ResumeWatcher::arm() {
  if (!m_settle) {
    m_settle = m_clock.createTimer(this);
    m_settle->setSingleShot(true);
    connect(m_settle.get(), &ClockTimer::timeout, this, &ResumeWatcher::fire);
  }
  m_settle->start(kSettle); // a later event starts the settle time again
}

void ResumeWatcher::fire() {
  // Cleared even when the checks below refuse the restart, so this event cannot restart the tunnel
  // later.
  m_pending = false;
  if (!m_reachable || !m_meantToBeConnected())
    return;
  qCInfo(lcVpn).noquote() << QStringLiteral("VPN: restarting the tunnel after a wake-up or a "
                                            "network change");
  m_restart();
}

} // namespace lirano
