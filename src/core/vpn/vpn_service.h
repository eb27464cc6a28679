#pragma once

#include "core/vpn/vpn_engine.h"
#include "core/vpn/vpn_routing_options.h"
#include "core/vpn/vpn_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace lirano {

class TrayChannel;

// The platform-neutral face of the VPN engine for the connection controller: routing options
// for the next start, start/stop, statistics, status, the status event stream and the tray
// channel. Every operation tolerates a missing engine with a harmless default.
class VpnService : public QObject {
  Q_OBJECT
public:
  // `engine` may be null (no engine on this system); `tray` may be null (no tray icon).
  explicit VpnService(std::unique_ptr<VpnEngine> engine, TrayChannel *tray = nullptr,
                      QObject *parent = nullptr);
  ~VpnService() override;

  const VpnRoutingOptions &routingOptions() const { return m_routingOptions; }
  void setRoutingOptions(VpnRoutingOptions options) { m_routingOptions = std::move(options); }

  // Hands the routing options to the engine, then starts it; results arrive as status events.
  QCoro::Task<> start(QString link);
  QCoro::Task<> stop();
  // {"tx", "rx", "connected_ms"}; zeros without an engine.
  QCoro::Task<TrafficStats> getTrafficStats();
  // "started" while the engine runs, else "stopped".
  QString getStatus() const;

  // Tells the tray icon whether the tunnel is connected.
  void updateTrayIcon(bool connected);
  // Called when the tray asks for a toggle; until set, such requests do nothing.
  void setTrayToggleCallback(std::function<void()> callback) { m_trayToggle = std::move(callback); }

  VpnEngine *engine() const { return m_engine.get(); }

signals:
  // The engine's status events ("starting", "started", "error:...", "stopping", "stopped",
  // "health_dead"). Never closed; late listeners see only later events.
  void statusEvent(const QString &event);

private:
  std::unique_ptr<VpnEngine> m_engine;
  QPointer<TrayChannel> m_tray;
  VpnRoutingOptions m_routingOptions;
  std::function<void()> m_trayToggle;
};

} // namespace lirano
