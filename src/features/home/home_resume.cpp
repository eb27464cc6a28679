// The restart after the computer woke up or the network came back: the same restart-and-probe
// step the fallback starts with; a failure goes on as a dead tunnel.
#include "core/logging/log.h"
#include "core/vpn/vpn_service.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"

namespace lirano {

bool HomeNotifier::meantToBeConnected() const {
  return !m_disposed && !m_toggling && !m_userDisconnected &&
         state().vpnStatus == VpnStatus::connected && state().currentKey &&
         !state().currentKey->connectionKey.isEmpty();
}

QCoro::Task<> HomeNotifier::restartAfterResume() {
  if (!meantToBeConnected())
    co_return;
  QPointer<HomeNotifier> self(this);
  const quint64 disconnectsBefore = m_disconnects;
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
    check =
        co_await _restartAndProbe(state().currentKey->connectionKey, kResumeRestartPause,
                                  kResumeSettle, kReconnectProbeConnectLimit, disconnectsBefore);
  } catch (...) {
  }
  if (!self)
    co_return;
  // The user disconnected meanwhile: their disconnect decides the state.
  if (m_disconnects != disconnectsBefore || m_userDisconnected)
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
  _onStatusEvent(QStringLiteral("health_dead"));
}

} // namespace lirano
