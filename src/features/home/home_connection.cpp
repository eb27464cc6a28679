// Connect, disconnect and toggle.
#include "core/api/api_client.h"
#include "core/async/wait_gate.h"
#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/vpn/vpn_service.h"
#include "features/home/home_messages.h"
#include "features/home/home_notifier.h"

namespace lirano {

using namespace home;

namespace {

QString boolText(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}

// Reports the key to the backend; the answer does not matter.
QCoro::Task<> reportHealth(ApiClient &api, qint64 keyId, std::shared_ptr<WaitGate> done) {
  const FailureLog log = api.failures(&lcVpn, "VPN");
  try {
    co_await api.checkConnectionHealth(keyId);
  } catch (...) {
    logCaught(log, "reporting the connection's health");
  }
  done->open(true);
}

// "fallback_user_id" as an integer: -2 when absent or not a number.
qint64 storedFallbackUser(const PreferenceStore &store) {
  if (const auto text = store.getString(keys::fallbackUserId)) {
    bool ok = false;
    const qint64 id = text->trimmed().toLongLong(&ok);
    return ok ? id : -2;
  }
  return store.getInt(keys::fallbackUserId).value_or(-2);
}

} // namespace

QCoro::Task<> HomeNotifier::toggle(std::optional<VpnRoutingOptions> routingOptions) {
  if (m_toggling)
    co_return;
  QPointer<HomeNotifier> self(this);
  m_toggling = true;
  try {
    const VpnStatus status = state().vpnStatus;
    if (status == VpnStatus::connected)
      co_await disconnect();
    else if (status == VpnStatus::disconnected || status == VpnStatus::error)
      co_await connect(std::move(routingOptions));
  } catch (...) {
    if (self)
      m_toggling = false;
    throw;
  }
  if (self)
    m_toggling = false;
}

QCoro::Task<> HomeNotifier::connect(std::optional<VpnRoutingOptions> routingOptions) {
  QPointer<HomeNotifier> self(this);
  const HomeSession session = m_session();
  // A disconnect while this waits (the user, a sign-out or unbinding clearing the key) wins:
  // the connect ends without a tunnel and without claiming one.
  const quint64 mark = disconnectMark();
  // The engine's events during this connect are its own doing; it sets the state itself.
  const HomePhases::Hold connecting = enterPhase(HomePhase::connecting);

  if (const std::optional<QString> refused = refusal(session)) {
    update({.vpnStatus = VpnStatus::disconnected, .errorMessage = *refused});
    co_return;
  }

  const HomeSettings settings = m_settings();
  if (settings.cascadeEnabled) {
    co_await _connectCascade(settings.cascadeCountry, std::move(routingOptions));
    co_return;
  }

  const Next afterSaved = co_await reconnectSavedFallback(session, routingOptions, mark);
  if (!self || afterSaved == Next::stop || disconnectedSince(mark))
    co_return;
  update({.vpnStatus = VpnStatus::connecting});

  const Next afterKey = co_await chooseKey(mark);
  if (!self || afterKey == Next::stop)
    co_return;
  const Next afterReport = co_await reportKeyInUse(mark);
  if (!self || afterReport == Next::stop)
    co_return;
  co_await startTunnel(std::move(routingOptions), mark);
}

// No tunnel for a signed-out user (the tray's menu outlives the session); a lapsed subscription
// is refused before anything is asked of the network; so is a computer that is not bound and
// holds no key.
std::optional<QString> HomeNotifier::refusal(const HomeSession &session) const {
  if (session.signedOut)
    return text::signInFirst;
  if (subscriptionExpired(session))
    return text::subscriptionExpired;
  if (!session.hasDevice && !keyUsable())
    return text::deviceNotBoundBind;
  return std::nullopt;
}

// A fallback server the native host left running for this user is connected again; a saved
// fallback of another user, or one that does not start, is forgotten. Stops the connect when it
// ends here (connected, or a disconnect came).
QCoro::Task<HomeNotifier::Next> HomeNotifier::reconnectSavedFallback(
    HomeSession session, std::optional<VpnRoutingOptions> routingOptions, quint64 mark) {
  QPointer<HomeNotifier> self(this);
  if (!state().isOnFallback && !m_store.getBool(keys::nativeFallbackActive).value_or(false))
    co_return Next::goOn;
  const qint64 userId = session.user ? session.user->id : -1;
  if (userId <= 0 || userId != storedFallbackUser(m_store)) {
    m_store.remove(keys::fallbackConnectionKey);
    m_store.remove(keys::fallbackUserId);
    m_store.setBool(keys::nativeFallbackActive, false);
    co_return Next::goOn;
  }
  const QString saved = m_store.getString(keys::fallbackConnectionKey).value_or(QString());
  if (!saved.isEmpty() && saved.startsWith(QLatin1String("vless://"))) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: reconnecting to saved fallback key");
    update({.vpnStatus = VpnStatus::connecting,
            .isOnFallback = true,
            .fallbackMessage = text::fallbackServer});
    subscribeToStatus();
    if (routingOptions)
      m_vpn->setRoutingOptions(*routingOptions);
    const auto failure = co_await startPaced(saved);
    if (!self || disconnectedSince(mark))
      co_return Next::stop; // the disconnect's stop has ended this start
    if (!failure) {
      update({.vpnStatus = VpnStatus::connected});
      co_await _saveConnectionBaseline();
      if (!self)
        co_return Next::stop;
      _startStatsTimer();
      m_tasks.start(_saveNativeHealthData());
      m_tasks.start(m_fallback->refreshMainKeyCache());
      co_return Next::stop;
    }
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: fallback reconnect failed: %1").arg(*failure);
  }
  m_store.remove(keys::fallbackConnectionKey);
  m_store.setBool(keys::nativeFallbackActive, false);
  update({.isOnFallback = false});
  co_return Next::goOn;
}

// The key: the one in memory when it fits the chosen region (or the fallback server's), else
// the device's key from the backend. Stops the connect in the error state without a usable key.
QCoro::Task<HomeNotifier::Next> HomeNotifier::chooseKey(quint64 mark) {
  QPointer<HomeNotifier> self(this);
  if (state().isOnFallback && keyUsable()) {
    qCInfo(lcVpn).noquote() << QStringLiteral(
        "VPN: reconnecting to fallback server (using current key)");
    co_return Next::goOn;
  }
  const std::optional<QString> selected = state().selectedRegionCode;
  const bool cacheFits =
      keyUsable() &&
      (!selected || *selected == m_store.getString(keys::cachedKeyRegion).value_or(QString()));
  if (cacheFits) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: using cached key for region %1 (skip fetch)")
                                   .arg(selected.value_or(QStringLiteral("null")));
  } else {
    const KeyLoader::Fetch fetched = co_await m_keys->fetchKey();
    if (!self || disconnectedSince(mark))
      co_return Next::stop;
    if (!keyUsable()) {
      QString message = text::deviceNotBoundStop;
      if (fetched == KeyLoader::Fetch::noAnswer)
        message = text::serverUnavailable;
      else if (subscriptionExpired(m_session()))
        message = text::subscriptionExpired;
      update({.vpnStatus = VpnStatus::error, .errorMessage = message});
      co_return Next::stop;
    }
  }
  m_fallback->forgetRefreshedMainKey();
  co_return Next::goOn;
}

// The backend hears which key is about to be used; a slow answer does not hold the user up.
QCoro::Task<HomeNotifier::Next> HomeNotifier::reportKeyInUse(quint64 mark) {
  QPointer<HomeNotifier> self(this);
  if (!state().currentKey || state().isOnFallback)
    co_return Next::goOn;
  auto done = std::make_shared<WaitGate>();
  m_tasks.start(reportHealth(m_api, state().currentKey->id, done));
  co_await done->wait(m_clock, kHealthReportLimit);
  if (!self || overtaken(mark))
    co_return Next::stop;
  co_return Next::goOn;
}

// sing-box on the chosen key, replacing whatever ran; connected when it started.
QCoro::Task<> HomeNotifier::startTunnel(std::optional<VpnRoutingOptions> routingOptions,
                                        quint64 mark) {
  QPointer<HomeNotifier> self(this);
  try {
    co_await m_vpn->stop();
    if (!self || overtaken(mark))
      co_return;
    m_userDisconnected = false;
    m_fallback->resetAttempts();

    const bool onFallback = state().isOnFallback;
    const auto serverId = state().currentKey ? state().currentKey->serverId : std::nullopt;
    _vpnLog(QStringLiteral("CONNECT: key=%1, isOnFallback=%2")
                .arg(serverId ? QString::number(*serverId) : QStringLiteral("null"),
                     boolText(onFallback)));

    update({.vpnStatus = VpnStatus::connecting,
            .fallbackMessage =
                onFallback ? std::optional<QString>(text::fallbackServer) : std::nullopt});
    subscribeToStatus();
    if (routingOptions)
      m_vpn->setRoutingOptions(*routingOptions);

    const VpnKey key = *state().currentKey;
    const auto failure = co_await startPaced(key.connectionKey);
    if (!self)
      co_return;
    if (overtaken(mark)) {
      // What this start launched is nobody's now (its key is gone); a newer connect keeps its own.
      if (!failure && m_phases.running(HomePhase::connecting) == 1 && engineActive())
        co_await m_vpn->stop();
      co_return;
    }
    if (failure) {
      // The engine could not launch sing-box: say so instead of showing a dead tunnel as up.
      update({.vpnStatus = VpnStatus::error, .errorMessage = *failure});
      co_return;
    }

    const bool fallbackNow = state().isOnFallback;
    update({.vpnStatus = VpnStatus::connected});
    m_fallback->resetAttempts();
    if (!fallbackNow) {
      co_await m_fallback->rememberMainKey(key, state().selectedRegionCode);
      if (!self)
        co_return;
    } else {
      m_fallback->startSwitchBackTimer();
    }
    co_await _saveConnectionBaseline();
    if (!self)
      co_return;
    _startStatsTimer();
    m_tasks.start(_saveNativeHealthData());
  } catch (const std::exception &e) {
    if (self)
      update({.vpnStatus = VpnStatus::error,
              .errorMessage = QStringLiteral("Ошибка: %1").arg(QString::fromUtf8(e.what()))});
  }
}

QCoro::Task<> HomeNotifier::disconnect() {
  QPointer<HomeNotifier> self(this);
  _vpnLog(QStringLiteral("DISCONNECT: begin"));
  m_userDisconnected = true;
  const HomePhases::Hold disconnecting = enterPhase(HomePhase::disconnecting);
  m_fallback->stopSwitchBackTimer();

  update({.vpnStatus = VpnStatus::disconnecting});

  try {
    auto pacing = m_clock.sleep(kDisconnectPacing);
    co_await m_vpn->stop();
    co_await std::move(pacing);
    if (!self)
      co_return;
    _stopStatsTimer();
    m_fallback->clearExcludedServers();
    for (const QString &key : {keys::vpnConnectedSinceMs, keys::vpnBaseTx, keys::vpnBaseRx})
      if (!m_store.remove(key))
        break;
  } catch (const std::exception &e) {
    if (self)
      update({.vpnStatus = VpnStatus::error, .errorMessage = QString::fromUtf8(e.what())});
    co_return;
  }

  if (m_disposed)
    co_return;
  const bool onFallback = state().isOnFallback;
  update(
      {.vpnStatus = VpnStatus::disconnected,
       .stats = VpnStats{},
       .fallbackMessage = onFallback ? std::optional<QString>(text::fallbackServer) : std::nullopt,
       .clearCascadeRelayId = true});
}

} // namespace lirano
