#pragma once

#include "core/vpn/singbox_config.h"
#include "core/vpn/vpn_routing_options.h"
#include "core/vpn/vpn_state.h"

#include <QCoroTask>
#include <QObject>

namespace lirano {

// What the connection controller needs of the tunnel: start, stop, statistics, a few state
// questions and the status event stream. The supervisor (VpnServiceWindows) implements it where
// sing-box runs; TunnelClient implements it in the window, speaking to the tunnel service.
class VpnEngine : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  ~VpnEngine() override = default;

  // The routing options for the next start.
  virtual void setRoutingOptions(VpnRoutingOptions options) = 0;
  // Completes when the launch has been confirmed, has timed out, or has failed.
  virtual QCoro::Task<> start(QString link) = 0;
  // Completes when the process has ended (or been killed) and the interface is disabled.
  virtual QCoro::Task<> stop() = 0;
  // "tx", "rx" from the control interface (0 on any failure) and "connected_ms".
  virtual QCoro::Task<TrafficStats> getTrafficStats() = 0;

  virtual bool isRunning() const = 0;
  // A start is under way that has not launched sing-box yet.
  virtual bool isStarting() const = 0;
  // Something of a tunnel exists: a start under way, a running or an ended-but-held process.
  virtual bool isActive() const = 0;

signals:
  // "starting", "started", "error:...", "stopping", "stopped", "health_dead"; late listeners
  // see only later events.
  void statusEvent(const QString &event);
  // A line for the health log ("vpn_health.log"), without its time stamp.
  void healthLine(const QString &line);
};

} // namespace lirano
