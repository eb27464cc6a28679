// The restart-and-probe step the fallback starts with, and the restart after the computer woke
// up or the network came back, which uses it too; a failure goes on as a dead tunnel.
#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/vpn/vpn_http.h"
#include "core/vpn/vpn_service.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"

namespace lirano {

namespace {

bool probeOk(const HttpOutcome &o) {
  return o.error.isEmpty() && (o.status == 204 || o.status == 200);
}

} // namespace

QCoro::Task<std::optional<RestartCheck>> HomeNotifier::restartAndProbe(QString link, Millis pause,
                                                                       Millis settle,
                                                                       Millis probeConnect,
                                                                       quint64 since) {
  QPointer<HomeNotifier> self(this);
  const HomePhases::Hold restarting = enterPhase(HomePhase::restarting);
  co_await m_vpn->stop();
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  co_await m_clock.sleep(pause);
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  RestartCheck check;
  // A launch that failed leaves no tunnel: a probe would go out directly and pass.
  check.launchFailure = co_await startEngine(link);
  if (!self || disconnectedSince(since))
    co_return std::nullopt; // the disconnect's stop has ended this start
  if (check.launchFailure)
    co_return check;
  co_await m_clock.sleep(settle);
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  const HttpOutcome probe =
      co_await timedGet(m_clock, QUrl(m_connectivityUrl), probeConnect, kProbeAnswerLimit);
  if (!self || disconnectedSince(since))
    co_return std::nullopt;
  // The probe passes without a tunnel as well: sing-box must still run for it to count.
  check.carries = probeOk(probe) && engineRuns();
  co_return check;
}

bool HomeNotifier::meantToBeConnected() const {
  return !m_disposed && !m_toggling && !m_userDisconnected &&
         state().vpnStatus == VpnStatus::connected && state().currentKey &&
         !state().currentKey->connectionKey.isEmpty();
}

QCoro::Task<> HomeNotifier::restartAfterResume() {
  if (!meantToBeConnected())
    co_return;
  QPointer<HomeNotifier> self(this);
  const quint64 mark = disconnectMark();
  _vpnLog(QStringLiteral("RESUME: restarting the engine (isOnFallback=%1)")
              .arg(state().isOnFallback ? QStringLiteral("true") : QStringLiteral("false")));
  // Not "connected" while the engine is down; the restart's "stopped" is then no lost tunnel.
  const auto fallbackText = [this]() -> std::optional<QString> {
    if (state().isOnFallback)
      return home::text::fallbackServer;
    return std::nullopt;
  };
  update({.vpnStatus = VpnStatus::connecting,
          .fallbackMessage = fallbackText().value_or(home::text::reconnecting)});
  std::optional<RestartCheck> check;
  try {
    // What ran before the sleep, which is a relay's key on a cascade connection.
    const QString link =
        m_startedLink.isEmpty() ? state().currentKey->connectionKey : m_startedLink;
    check = co_await restartAndProbe(link, kResumeRestartPause, kResumeSettle,
                                     kReconnectProbeConnectLimit, mark);
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "restarting the tunnel after a wake-up");
  }
  if (!self)
    co_return;
  // The user disconnected meanwhile: their disconnect decides the state.
  if (disconnectedSince(mark) || m_userDisconnected)
    co_return;
  if (check && check->carries) {
    update({.vpnStatus = VpnStatus::connected, .fallbackMessage = fallbackText()});
    _startStatsTimer();
    _vpnLog(QStringLiteral("RESUME: tunnel carries traffic again"));
    co_return;
  }
  _vpnLog(QStringLiteral("RESUME: restart failed (%1), treating the tunnel as dead")
              .arg(check && check->launchFailure ? *check->launchFailure
                                                 : QStringLiteral("no traffic")));
  onStatusEvent(QStringLiteral("health_dead"));
}

} // namespace lirano
