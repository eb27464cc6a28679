#pragma once

#include "core/async/clock.h"
#include "core/logging/file_log.h"
#include "core/platform/paths.h"
#include "core/vpn/tunnel_protocol.h"
#include "core/vpn/vpn_engine.h"

#include <QByteArray>
#include <QPointer>

#include <map>
#include <memory>

class QLocalSocket;

namespace lirano {

class PreferenceStore;
class WaitGate;

// The engine as the window sees it: every step is a request to the tunnel service
// (tunnel_protocol.h), which runs sing-box with the rights it needs. The service's status
// events come out of statusEvent(); its health lines go into the window's "vpn_health.log".
// The state questions are answered from the state the service sent last.
//
// No service: a start fails with "error:" and kServiceMissing; the connection lost during a
// start: "error:" and kServiceLost. The connection lost while a tunnel ran (the service stops it
// then): "health_dead", as for any tunnel that died.
class TunnelClient : public VpnEngine {
  Q_OBJECT
public:
  static inline const QString kServiceMissing =
      QStringLiteral("Служба ЛираноVPN не запущена. Запустите службу «LiranoTunnel» или "
                     "переустановите программу.");
  static inline const QString kServiceLost =
      QStringLiteral("Связь со службой ЛираноVPN прервана, VPN отключён. Подключитесь снова.");
  // A reply never came: the service hangs.
  static constexpr Millis kReplyLimit{120000};
  static constexpr Millis kConnectLimit{5000};

  // `store` gives the two cached server lists sent with each start.
  TunnelClient(Clock &clock, PreferenceStore &store, Paths paths,
               QString address = tunnel::address(), QObject *parent = nullptr);
  ~TunnelClient() override;

  void setRoutingOptions(VpnRoutingOptions options) override { m_routing = std::move(options); }
  QCoro::Task<> start(QString link) override;
  QCoro::Task<> stop() override;
  QCoro::Task<TrafficStats> getTrafficStats() override;
  bool isRunning() const override { return m_state.running; }
  bool isStarting() const override { return m_state.starting; }
  bool isActive() const override { return m_state.active || m_startsInFlight > 0; }

  // Asks the service for its state; nullopt when none answers (lirano-cli, diagnostics).
  QCoro::Task<std::optional<tunnel::EngineState>> status();
  bool isConnected() const;
  // Drops the connection to the service (tests: the window's side of the channel breaking).
  void dropConnection();

signals:
  void lineWritten();
  void lineRead();

private:
  struct Pending;
  QCoro::Task<bool> ensureConnected();
  // The reply to `request`, or nullopt (no service, connection lost, no answer in time).
  QCoro::Task<std::optional<tunnel::Message>> ask(tunnel::Request request);
  void onReadable();
  void onDisconnected();
  void handle(const tunnel::Message &message);
  void log(const QString &line) const;

  Clock &m_clock;
  PreferenceStore &m_store;
  QString m_address;
  FileLog m_healthLog;
  VpnRoutingOptions m_routing;
  QLocalSocket *m_socket = nullptr;
  QByteArray m_buffer;
  qsizetype m_scanned = 0;
  std::map<qint64, std::shared_ptr<Pending>> m_pending;
  qint64 m_nextId = 1;
  tunnel::EngineState m_state;
  int m_startsInFlight = 0;
  std::shared_ptr<WaitGate> m_connecting; // a connection attempt under way
};

} // namespace lirano
