#include "features/context/control_service.h"

#include "core/vpn/vpn_service.h"
#include "features/home/home_notifier.h"

#include <QPointer>

namespace lirano {

namespace {

Json refused(const QString &message) {
  return Json{{"ok", false}, {"message", toStd(message)}};
}
Json done(const QString &message) {
  return Json{{"ok", true}, {"message", toStd(message)}};
}

const char *statusWord(VpnStatus s) {
  switch (s) {
  case VpnStatus::disconnected:
    return "disconnected";
  case VpnStatus::connecting:
    return "connecting";
  case VpnStatus::connected:
    return "connected";
  case VpnStatus::disconnecting:
    return "disconnecting";
  case VpnStatus::error:
    return "error";
  }
  return "unknown";
}

const QString notSignedIn = QStringLiteral("Войдите в аккаунт в окне ЛираноVPN.");
const QString stillStarting = QStringLiteral("ЛираноVPN ещё запускается. Повторите через минуту.");
const QString busy = QStringLiteral("Подключение уже меняется. Повторите через несколько секунд.");

} // namespace

QCoro::Task<Json> ControlService::handle(Json request) {
  const std::string command = request.value("command", std::string());
  if (command == "activate") {
    if (m_deps.showWindow)
      m_deps.showWindow();
    co_return Json{{"ok", true}};
  }
  if (command == "status")
    co_return status();
  if (command == "connect")
    co_return co_await connectTunnel();
  if (command == "disconnect")
    co_return co_await disconnectTunnel();
  co_return refused(QStringLiteral("Неизвестная команда."));
}

Json ControlService::status() const {
  Json s{{"ok", true}};
  const std::optional<AuthState> session = m_deps.session ? m_deps.session() : std::nullopt;
  if (!session) {
    s["starting"] = true;
    s["signed_in"] = false;
    s["state"] = "disconnected";
    return s;
  }
  const AuthState &auth = *session;
  s["signed_in"] = auth.status == AuthStatus::authenticated;
  s["account"] = auth.user ? Json(toStd(auth.user->username)) : Json(nullptr);
  s["bound"] = auth.status == AuthStatus::authenticated && auth.hasDevice;
  HomeNotifier *home = m_deps.existingHome ? m_deps.existingHome() : nullptr;
  if (!home) {
    s["state"] = "disconnected";
    return s;
  }
  const HomeState &h = home->state();
  s["state"] = statusWord(h.vpnStatus);
  s["engine_running"] = home->vpn().getStatus() == QLatin1String("started");
  QString region = h.selectedRegionCode.value_or(QString());
  for (const RegionInfo &r : h.regions)
    if (r.code == region && !r.name.isEmpty())
      region = QStringLiteral("%1 (%2)").arg(r.name, r.code);
  s["region"] = region.isEmpty() ? Json(nullptr) : Json(toStd(region));
  if (h.currentKey && h.vpnStatus != VpnStatus::disconnected) {
    const VpnKey &k = *h.currentKey;
    QString server =
        k.serverName.value_or(k.serverId ? QStringLiteral("#%1").arg(*k.serverId) : QString());
    // A cascade key names its relay rather than a server.
    if (server.isEmpty() && h.cascadeRelayId)
      server = QStringLiteral("каскад через %1").arg(*h.cascadeRelayId);
    s["server"] = server.isEmpty() ? Json(nullptr) : Json(toStd(server));
  } else {
    s["server"] = nullptr;
  }
  s["fallback"] = h.isOnFallback;
  if (h.fallbackMessage)
    s["fallback_message"] = toStd(*h.fallbackMessage);
  if (h.errorMessage)
    s["error"] = toStd(*h.errorMessage);
  s["duration"] = toStd(h.stats.timeFormatted());
  s["upload"] = toStd(h.stats.uploadFormatted());
  s["download"] = toStd(h.stats.downloadFormatted());
  s["tx"] = h.stats.tx;
  s["rx"] = h.stats.rx;
  return s;
}

QCoro::Task<Json> ControlService::connectTunnel() {
  const std::optional<AuthState> session = m_deps.session ? m_deps.session() : std::nullopt;
  if (!session || !m_deps.home)
    co_return refused(stillStarting);
  if (session->status != AuthStatus::authenticated)
    co_return refused(notSignedIn);
  HomeNotifier *made = m_deps.home();
  if (!made)
    co_return refused(stillStarting);
  QPointer<HomeNotifier> home(made);
  co_await home->whenInitialized();
  if (!home)
    co_return refused(stillStarting);
  const VpnStatus before = home->state().vpnStatus;
  if (before == VpnStatus::connected)
    co_return done(QStringLiteral("VPN уже подключён."));
  if (before == VpnStatus::connecting || before == VpnStatus::disconnecting || home->isToggling())
    co_return refused(busy);
  co_await home->toggleWithSettings();
  if (!home)
    co_return refused(stillStarting);
  const HomeState &after = home->state();
  if (after.vpnStatus == VpnStatus::connected)
    co_return done(QStringLiteral("VPN подключён."));
  co_return refused(after.errorMessage.value_or(QStringLiteral("Не удалось подключиться.")));
}

QCoro::Task<Json> ControlService::disconnectTunnel() {
  HomeNotifier *existing = m_deps.existingHome ? m_deps.existingHome() : nullptr;
  if (!existing)
    co_return done(QStringLiteral("VPN уже отключён."));
  QPointer<HomeNotifier> home(existing);
  const VpnStatus before = home->state().vpnStatus;
  const bool engineRuns = home->vpn().getStatus() == QLatin1String("started");
  if ((before == VpnStatus::disconnected || before == VpnStatus::error) && !engineRuns)
    co_return done(QStringLiteral("VPN уже отключён."));
  if (before == VpnStatus::connecting || before == VpnStatus::disconnecting || home->isToggling())
    co_return refused(busy);
  co_await home->disconnect();
  if (!home)
    co_return done(QStringLiteral("VPN отключён."));
  if (home->state().vpnStatus == VpnStatus::disconnected)
    co_return done(QStringLiteral("VPN отключён."));
  co_return refused(
      home->state().errorMessage.value_or(QStringLiteral("Не удалось отключить VPN.")));
}

} // namespace lirano
