#pragma once

#include "core/async/clock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lirano {

class NetworkReachability;
class PowerEvents;

// Decides when a tunnel that should be up gets restarted after the computer woke from sleep or
// the network came back after a loss: once the network is reachable and has stayed so for
// `kSettle`. Several events inside that time (a wake-up and the network's return) give one
// restart.
class ResumeWatcher : public QObject {
  Q_OBJECT
public:
  static constexpr Millis kSettle{5000};

  // `meantToBeConnected` says whether the user wants the tunnel up now; `restart` restarts it.
  ResumeWatcher(Clock &clock, std::function<bool()> meantToBeConnected,
                std::function<void()> restart, QObject *parent = nullptr);
  ~ResumeWatcher() override;

  // Follows the system's sources (either may be null).
  void watch(PowerEvents *power, NetworkReachability *network);

  void onSuspending();
  void onResumed();
  void onReachabilityChanged(bool reachable);

  bool isPending() const { return m_pending; }
  bool isSettling() const;

private:
  void arm();
  void fire();

  Clock &m_clock;
  std::function<bool()> m_meantToBeConnected;
  std::function<void()> m_restart;
  std::unique_ptr<ClockTimer> m_settle;
  bool m_pending = false;
  bool m_reachable = true;
};

} // namespace lirano
