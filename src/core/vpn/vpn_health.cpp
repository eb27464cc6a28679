// The exit watcher, the health monitor and the traffic statistics of VpnServiceWindows.

#include "core/vpn/vpn_http.h"
#include "core/vpn/vpn_service_windows.h"

#include <QUrl>

#include <limits>

namespace lirano {

QCoro::Task<> VpnServiceWindows::exitWatcher(int exitCode, quint64 launchId, QString name) {
  QPointer<VpnServiceWindows> self(this);
  _hlog(QStringLiteral("sing-box exited code=%1, isRunning=%2")
            .arg(exitCode)
            .arg(m_isRunning ? QStringLiteral("true") : QStringLiteral("false")));
  co_await _cleanupTunImmediately(name);
  if (!self)
    co_return;
  // Only the exit of the process that is supposed to be running is abnormal; a process that
  // stop() already gave up on (killed by force) may end after a new one has started.
  const bool current = m_launchSerial == launchId && m_process;
  if (m_isRunning && current) {
    m_isRunning = false;
    m_startMonoMs.reset();
    _stopHealthChecker();
    _hlog(QStringLiteral("Sending health_dead (abnormal exit)"));
    emit statusEvent(QStringLiteral("health_dead"));
  } else {
    _hlog(QStringLiteral("Already stopped (normal shutdown), ignoring"));
  }
}

bool VpnServiceWindows::healthMonitorActive() const {
  return m_healthTimer && m_healthTimer->isActive();
}

void VpnServiceWindows::_startHealthChecker() {
  _stopHealthChecker();
  _hlog(QStringLiteral("STARTED: traffic check every %1s, server=%2:%3")
            .arg(kHealthPeriod.count() / 1000)
            .arg(m_targetAddress.value_or(QStringLiteral("null")))
            .arg(m_targetPort));
  m_healthTimer = m_clock.createTimer();
  m_healthTimer->setSingleShot(false);
  connect(m_healthTimer.get(), &ClockTimer::timeout, this, [this] { _healthCheck(); });
  m_healthTimer->start(kHealthPeriod);
}

void VpnServiceWindows::_stopHealthChecker() {
  if (m_healthTimer) {
    m_healthTimer->stop();
    // This may run inside the timer's own tick.
    ClockTimer *timer = m_healthTimer.release();
    timer->setParent(this);
    timer->deleteLater();
  }
  m_healthFailures = 0;
  ++m_healthGeneration;
}

QCoro::Task<> VpnServiceWindows::_healthCheck() {
  if (!m_isRunning)
    co_return;
  if (!m_process) {
    _hlog(QStringLiteral("DEAD: process null"));
    emit statusEvent(QStringLiteral("health_dead"));
    _stopHealthChecker();
    co_return;
  }
  QPointer<VpnServiceWindows> self(this);
  const quint64 generation = m_healthGeneration;
  const bool healthy = co_await probeConnectivity();
  // A verdict for a monitor that was stopped (or a tunnel stopped by the user) meanwhile is
  // dropped: a user's stop never leads to "health_dead".
  if (!self || generation != m_healthGeneration || !m_isRunning)
    co_return;
  if (healthy) {
    m_healthFailures = 0;
  } else {
    ++m_healthFailures;
    _hlog(QStringLiteral("UNHEALTHY #%1/%2").arg(m_healthFailures).arg(kHealthMaxFailures));
  }
  if (m_healthFailures >= kHealthMaxFailures) {
    _hlog(QStringLiteral("FALLBACK triggered"));
    emit statusEvent(QStringLiteral("health_dead"));
    _stopHealthChecker();
  }
}

QCoro::Task<bool> VpnServiceWindows::probeConnectivity() {
  QPointer<VpnServiceWindows> self(this);
  // The program's own traffic goes through the tunnel, so this checks the path through it.
  const HttpOutcome outcome = co_await timedGet(m_clock, QUrl(m_settings.connectivityUrl),
                                                kProbeConnectLimit, kProbeAnswerLimit);
  if (!self)
    co_return false;
  if (!outcome.error.isEmpty()) {
    _hlog(QStringLiteral("HTTP FAIL: %1").arg(outcome.error));
    co_return false;
  }
  const bool ok = outcome.status == 204 || outcome.status == 200;
  _hlog(QStringLiteral("HTTP %1 — %2")
            .arg(outcome.status)
            .arg(ok ? QStringLiteral("OK") : QStringLiteral("FAIL")));
  co_return ok;
}

namespace {

// A JSON number cut to an integer; 0 when absent; nullopt when present but not a number.
std::optional<qint64> totalOf(const Json &object, const char *key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    return 0;
  if (it->is_number_integer())
    return it->get<qint64>();
  if (it->is_number_unsigned())
    return qint64(std::min<quint64>(it->get<quint64>(), std::numeric_limits<qint64>::max()));
  if (it->is_number_float()) {
    const double v = it->get<double>();
    if (!(v >= 0) && !(v < 0))
      return std::nullopt; // NaN
    if (v >= 9.2e18)
      return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18)
      return std::numeric_limits<qint64>::min();
    return qint64(v);
  }
  return std::nullopt;
}

} // namespace

QCoro::Task<TrafficStats> VpnServiceWindows::getTrafficStats() {
  TrafficStats stats;
  if (m_startMonoMs)
    stats.connectedMs = m_clock.monotonicMs() - *m_startMonoMs;
  const QUrl url(QStringLiteral("http://%1/connections").arg(m_settings.controlAddress));
  const HttpOutcome outcome =
      co_await timedGet(m_clock, url, kStatsConnectLimit, kStatsAnswerLimit);
  if (!outcome.error.isEmpty())
    co_return stats;
  const auto json = parseJson(outcome.body);
  if (!json || !json->is_object())
    co_return stats;
  const auto tx = totalOf(*json, "uploadTotal");
  const auto rx = totalOf(*json, "downloadTotal");
  if (tx && rx) {
    stats.tx = *tx;
    stats.rx = *rx;
  }
  co_return stats;
}

} // namespace lirano
