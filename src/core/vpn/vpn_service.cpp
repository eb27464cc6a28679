/*
 * Forwards calls to an engine that may be absent, re-emits its status events and passes the tray's
 * toggle to a callback. Without an engine, start and stop finish at once, statistics keep their
 * defaults and the status is "stopped".
 */
#include "core/vpn/vpn_service.h"

#include "core/vpn/tray_channel.h"

namespace lirano {

VpnService::VpnService(std::unique_ptr<VpnEngine> engine, TrayChannel *tray, QObject *parent)
    : QObject(parent), m_engine(std::move(engine)), m_tray(tray) {
  if (m_engine)
    connect(m_engine.get(), &VpnEngine::statusEvent, this, &VpnService::statusEvent);
  if (m_tray) {
    connect(m_tray, &TrayChannel::toggleVpn, this, [this] {
      // Checked at each toggle, so a callback set after construction is used and an empty one is
      // skipped.
      if (m_trayToggle)
        m_trayToggle();
    });
  }
}

VpnService::~VpnService() = default;

QCoro::Task<> VpnService::start(QString link) {
  if (!m_engine)
    co_return;
  m_engine->setRoutingOptions(m_routingOptions);
  co_await m_engine->start(std::move(link));
}

QCoro::Task<> VpnService::stop() {
  if (!m_engine)
    co_return;
  co_await m_engine->stop();
}

QCoro::Task<TrafficStats> VpnService::getTrafficStats() {
  if (!m_engine)
    co_return TrafficStats{};
  const TrafficStats stats = co_await m_engine->getTrafficStats();
  co_return stats;
}

QString VpnService::getStatus() const {
  return m_engine && m_engine->isRunning() ? QStringLiteral("started") : QStringLiteral("stopped");
}

void VpnService::updateTrayIcon(bool connected) {
  if (m_tray)
    emit m_tray->updateTrayIcon(connected);
}

} // namespace lirano
