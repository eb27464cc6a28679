#pragma once

#include <QLatin1String>
#include <QObject>
#include <QPointer>

#include <array>

namespace lirano {

class HomePhaseNs {
  Q_GADGET
public:
  // What the connection controller is doing to the tunnel. Flows overlap, so several can be
  // under way at once; they are listed so that a later one decides over an earlier one (a
  // disconnect over the connect it overtakes, a connect over a restart).
  enum class HomePhase {
    idle,          // nothing under way: the engine's events set the state
    restarting,    // a restart or stop the program planned: after a wake-up, before a verdict
    fallingBack,   // the fallback handler: the same server again, then a temporary one
    switchingBack, // the check that moves the tunnel back to the main server
    connecting,    // a connect: the button, the tray, start-up
    disconnecting, // a disconnect: the user, a sign-out, unbinding
  };
  Q_ENUM(HomePhase)
};
using HomePhase = HomePhaseNs::HomePhase;

// The value's own name ("connecting"), for the log.
QLatin1String phaseName(HomePhase phase);

// The flows under way by phase, and how many of each have begun. Each phase keeps a count:
// two connects (start-up and the tray) or a restart inside the fallback handler overlap.
class HomePhases {
public:
  // While one is alive its flow is under way. Safe to outlive the controller that counts (a
  // coroutine frame may be destroyed after it).
  class Hold {
  public:
    Hold(QObject *owner, HomePhases &phases, HomePhase phase);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    Hold(Hold &&) = delete;
    Hold &operator=(Hold &&) = delete;

  private:
    QPointer<QObject> m_owner;
    HomePhases *m_phases;
    HomePhase m_phase;
  };

  int running(HomePhase phase) const { return m_running[index(phase)]; }
  // Flows of that phase begun so far: a flow that took the count sees a later one begin.
  quint64 begun(HomePhase phase) const { return m_begun[index(phase)]; }
  // A restart the program planned is under way: its "stopped" is no interruption and its
  // "started" no verdict.
  bool restartPlanned() const;
  // The last phase in the enum's order that is under way; idle when none is.
  HomePhase current() const;

private:
  static constexpr std::size_t kCount = std::size_t(HomePhase::disconnecting) + 1;
  static std::size_t index(HomePhase phase) { return std::size_t(phase); }

  std::array<int, kCount> m_running{};
  std::array<quint64, kCount> m_begun{};
};

} // namespace lirano
