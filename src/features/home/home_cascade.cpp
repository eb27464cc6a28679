// The two-hop cascade connection through a relay.
#include "core/logging/log.h"
#include "core/vpn/vpn_service.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"

#include <algorithm>

namespace lirano {

using namespace home;

// Brings up a tunnel through one of a country's relays, tried one at a time in random order until
// one starts. The keys come first, then the country's relay list, then a stop and a launch for
// each relay. After each wait that can be overtaken, the coroutine checks that the notifier still
// exists and that no disconnect came, and otherwise leaves without touching the state.
QCoro::Task<> HomeNotifier::_connectCascade(QString countryCode,
                                            std::optional<VpnRoutingOptions> options) {
  QPointer<HomeNotifier> self(this);
  // A sign-out or unbinding while the keys are fetched (up to 90 s) or a relay starts wins.
  const quint64 mark = disconnectMark();
  _vpnLog(QStringLiteral("CASCADE: connect country=%1").arg(countryCode));
  update({.vpnStatus = VpnStatus::connecting, .isOnFallback = false});
  subscribeToStatus();

  co_await m_cascade.ensureKeys();
  // The order matters: disconnectedSince() is a member call, so it may run only once self is known
  // to be alive.
  if (!self || disconnectedSince(mark))
    co_return;
  if (!m_cascade.hasCountries()) {
    const auto error = m_cascade.error();
    update({.vpnStatus = VpnStatus::error,
            .errorMessage =
                error ? QStringLiteral("Каскад недоступен: %1").arg(*error) : text::cascadeOff});
    co_return;
  }
  const auto country = m_cascade.findCountry(countryCode);
  if (!country || country->relays.isEmpty()) {
    update({.vpnStatus = VpnStatus::error, .errorMessage = text::cascadeNoRelays});
    co_return;
  }
  if (options)
    m_vpn->setRoutingOptions(*options);

  QList<CascadeRelayInfo> relays = country->relays;
  // After the shuffle, index 0 means the first relay tried, not the first one listed.
  std::shuffle(relays.begin(), relays.end(), m_random);
  QString lastError;
  for (qsizetype i = 0; i < relays.size(); ++i) {
    const CascadeRelayInfo &relay = relays.at(i);
    _vpnLog(QStringLiteral("CASCADE: trying relay %1 (%2:%3)")
                .arg(relay.relayId, relay.relayIp)
                .arg(relay.port));
    // Declared outside the try so that a returned failure and a thrown one reach the same check
    // below.
    std::optional<QString> failure;
    try {
      co_await m_vpn->stop();
      if (!self || disconnectedSince(mark))
        co_return;
      // A launch that failed inside the engine counts as this relay failing.
      failure = co_await startEngine(relay.connectionKey);
    } catch (const std::exception &e) {
      failure = QString::fromUtf8(e.what());
    }
    // Checked before the failure, so a start cut short by a disconnect neither counts against the
    // relay nor moves on to the next.
    if (!self || disconnectedSince(mark))
      co_return; // the disconnect's stop has ended this start
    if (failure) {
      _vpnLog(QStringLiteral("CASCADE: relay %1 failed: %2").arg(relay.relayId, *failure));
      lastError = *failure;
      continue;
    }
    _vpnLog(QStringLiteral("CASCADE: relay %1 OK").arg(relay.relayId));
    // If the first relay fails and the second starts, i is 1 and the message names a reserve
    // relay.
    update({.vpnStatus = VpnStatus::connected,
            .fallbackMessage =
                i == 0 ? QStringLiteral("Каскадное подключение: %1").arg(country->label)
                       : QStringLiteral("Каскад: %1 (резервный relay)").arg(country->label),
            .cascadeRelayId = relay.relayId});
    co_await _saveConnectionBaseline();
    if (!self)
      co_return;
    _startStatsTimer();
    m_userDisconnected = false;
    co_return;
  }
  // Reached only after every relay failed; lastError holds just the last one's reason.
  update({.vpnStatus = VpnStatus::error,
          .errorMessage = QStringLiteral("%1 (%2)").arg(text::cascadeAllFailed, lastError)});
}

} // namespace lirano
