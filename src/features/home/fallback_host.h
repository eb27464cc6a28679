#pragma once

// The connection controller as the fallback machine sees it: the state it reads and changes,
// the user's disconnects, the engine and the few controller steps the machine runs.

#include "core/async/clock.h"
#include "core/models/vpn_key.h"
#include "features/home/home_phase.h"
#include "features/home/home_state.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lirano {

// What a restart of sing-box on a link, followed by an end-to-end probe, found.
struct RestartCheck {
  std::optional<QString> launchFailure; // sing-box did not start: there was nothing to probe
  bool carries = false;                 // the probe passed through the restarted tunnel
};

class FallbackHost {
public:
  virtual ~FallbackHost() = default;

  virtual const HomeState &homeState() const = 0;
  virtual void applyChanges(HomeState::Changes changes) = 0;

  // The user turned the tunnel off and has not connected since.
  virtual bool userDisconnected() const = 0;
  // The count of disconnects so far: a flow that took it stops once it changes.
  virtual quint64 disconnectMark() const = 0;
  // The machine's flow is under way while the hold lives; its stops and starts are then no
  // interruption and no verdict (the flow sets the state itself).
  virtual HomePhases::Hold enterPhase(HomePhase phase) = 0;

  // sing-box runs (a controller without an engine counts as running).
  virtual bool engineRuns() const = 0;
  virtual QCoro::Task<> stopEngine() = 0;
  // Starts the engine on `link`; the launch failure's text when it did not start.
  virtual QCoro::Task<std::optional<QString>> startEngine(QString link) = 0;
  // Stop, `pause`, start, `settle`, end-to-end probe. Nothing when the controller went away or
  // a disconnect came after `since` (the engine is then left off).
  virtual QCoro::Task<std::optional<RestartCheck>> restartAndProbe(QString link, Millis pause,
                                                                   Millis settle,
                                                                   Millis probeConnect,
                                                                   quint64 since) = 0;
  // Stops the engine the normal way, then shows `message` in the disconnected state.
  virtual QCoro::Task<> stopWithVerdict(QString message) = 0;
  // Neither server runs: the same as a tunnel that died.
  virtual void onTunnelDead() = 0;
  virtual void startStatsTimer() = 0;

  // The device's usable key as the backend's device list has it for `region`; none when it
  // has none or cannot be asked.
  virtual QCoro::Task<std::optional<VpnKey>> lookUpDeviceKey(QString deviceId,
                                                             std::optional<QString> region) = 0;

  // A line of the health log.
  virtual void healthLog(const QString &line) const = 0;
};

} // namespace lirano
