#pragma once

// Random schedules of what users, servers and sing-box do, for the schedule test and the soak:
// the steps, and the check that the program agrees with the tunnel after each has settled
// (`connected` exactly while sing-box runs with the key in use, the tray showing the same, no
// sing-box for a signed-out user, no "connection interrupted" notice without a stop nobody
// planned).

#include "core/api/api_endpoints.h"
#include "core/notifications/notices.h"
#include "core/storage/secure_storage.h"
#include "home_steps.h"
#include "support/kill_process.h"

#include <random>
#include <vector>

namespace lirano::test {

// A second loopback link, so a relay's link differs from the device's.
inline QString relayLink(int n) {
  return testLink().replace(QStringLiteral("0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b"),
                            QStringLiteral("0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5%1").arg(n));
}

inline const QStringList kBackendPaths{ApiEndpoints::devices, ApiEndpoints::switchRegion,
                                       ApiEndpoints::activateTemporary,
                                       ApiEndpoints::connectionHealth, ApiEndpoints::regions};

enum class Step {
  toggle,        // the connect button (or the tray's menu item)
  regionSwitch,  // the region picker
  signOut,       // the session ends: the key is cleared, the tokens go
  signIn,        // signed in again; the home screen loads the key
  unbind,        // this computer unbound from the subscription screen
  bind,          // bound again
  kill,          // sing-box killed from outside
  neverStarts,   // the next sing-box launches never get to "sing-box started" (they end first)
  startsAgain,   // ... and then they do again
  failedProbes,  // the connectivity probes fail for a while
  backendDown,   // the backend answers 503 to the connection's calls
  backendBack,   //
  tokenExpiry,   // the access token expires
  cascadeToggle, // the cascade switch in the settings
  outsideStop,   // sing-box stopped by someone other than the program (an unplanned stop)
  dropChannel,   // the window's connection to the tunnel service breaks
  count
};

inline const char *stepName(Step s) {
  static const char *names[] = {"toggle",      "regionSwitch",  "signOut",     "signIn",
                                "unbind",      "bind",          "kill",        "neverStarts",
                                "startsAgain", "failedProbes",  "backendDown", "backendBack",
                                "tokenExpiry", "cascadeToggle", "outsideStop", "dropChannel"};
  return names[int(s)];
}

struct Schedule {
  HomeWorld &w;
  std::mt19937 random;
  QStringList steps;
  bool signedIn = true;
  int unplannedStops = 0;
  std::vector<QCoro::Task<>> running; // tasks started by steps, awaited at the end

  Schedule(HomeWorld &world, quint32 seed) : w(world), random(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  void start(QCoro::Task<> task) { running.push_back(std::move(task)); }
  // Forgets the tasks that have ended (a long run would otherwise keep them all).
  void prune() {
    std::erase_if(running, [](const QCoro::Task<> &t) { return t.isReady(); });
  }

  void signIn() {
    const Json answer = w.run(w.api->login(QStringLiteral("ivan"), HomeWorld::kPassword));
    w.run(w.env.secure->saveTokens(fromStd(answer["access_token"].get<std::string>()),
                                   fromStd(answer["refresh_token"].get<std::string>())));
    w.run(w.env.secure->saveUserCache(answer["user"]));
    w.session.user = User::fromJson(answer["user"]);
    w.session.signedOut = false;
    signedIn = true;
    start(w.home->loadExistingKey());
  }

  void apply(Step step) {
    steps << QString::fromLatin1(stepName(step));
    switch (step) {
    case Step::toggle:
      start(w.home->toggle(w.settings.routingOptions));
      break;
    case Step::regionSwitch: {
      const QString code = pick(2) ? QStringLiteral("nl") : QStringLiteral("de");
      steps.last() += u' ' + code;
      start([](HomeNotifier *home, QString c) -> QCoro::Task<> {
        co_await home->selectRegion(c);
      }(w.home.get(), code));
      break;
    }
    case Step::signOut:
      if (!signedIn)
        break;
      signedIn = false;
      w.session.user.reset();
      w.session.signedOut = true;
      w.env.secure->clearTokens();
      start(w.home->clearKey());
      break;
    case Step::signIn:
      if (!signedIn)
        signIn();
      break;
    case Step::unbind:
      if (!signedIn || !w.session.hasDevice)
        break;
      w.session.hasDevice = false;
      w.run(w.api->unbindDevice(w.deviceId));
      start(w.home->clearKey());
      break;
    case Step::bind:
      if (!signedIn || w.session.hasDevice)
        break;
      w.run(w.api->bindDevice(w.deviceId, QStringLiteral("Windows TESTPC"),
                              QStringLiteral("computer")));
      w.session.hasDevice = true;
      start(w.home->loadExistingKey());
      break;
    case Step::kill:
      if (const auto pid = w.engine->pid(); pid && w.engine->isRunning())
        killProcess(*pid);
      break;
    case Step::neverStarts:
      qputenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND", "1");
      break;
    case Step::startsAgain:
      qunsetenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND");
      break;
    case Step::failedProbes:
      w.probe.statuses = QList<int>(6, 500);
      break;
    case Step::backendDown:
      for (const QString &path : kBackendPaths)
        w.server.failNext(path, 1000, 503);
      break;
    case Step::backendBack:
      w.server.resetFaults();
      break;
    case Step::tokenExpiry:
      w.server.expireAccessTokens();
      break;
    case Step::cascadeToggle:
      w.settings.cascadeEnabled = !w.settings.cascadeEnabled;
      break;
    case Step::outsideStop:
      if (w.engine->isRunning() && w.state().vpnStatus == VpnStatus::connected &&
          !w.inside().isBusy()) {
        ++unplannedStops;
        start(w.engine->stop());
      }
      break;
    case Step::dropChannel:
      if (w.client)
        w.client->dropConnection();
      break;
    case Step::count:
      break;
    }
  }

  // Lets virtual time run until no operation is under way and the state is a resting one.
  bool settle() {
    for (int i = 0; i < 120; ++i) {
      w.wait(std::chrono::seconds(5));
      const VpnStatus s = w.state().vpnStatus;
      if (!w.inside().isBusy() && !w.home->isToggling() && s != VpnStatus::connecting &&
          s != VpnStatus::disconnecting)
        return true;
    }
    return false;
  }

  // Empty when the program agrees with the tunnel.
  QString disagreement() const {
    const HomeState &s = w.state();
    const bool connected = s.vpnStatus == VpnStatus::connected;
    const auto running = w.engine->runningLink();
    if (connected != running.has_value())
      return QStringLiteral("state %1 while sing-box %2")
          .arg(connected ? "connected" : "not connected", running ? "runs" : "does not run");
    if (connected) {
      QString expected;
      if (s.cascadeRelayId) {
        for (const auto &country : w.cascade.countries)
          for (const auto &relay : country.relays)
            if (relay.relayId == *s.cascadeRelayId)
              expected = relay.connectionKey;
      } else if (s.currentKey) {
        expected = s.currentKey->connectionKey;
      }
      if (*running != expected)
        return QStringLiteral("sing-box runs another key than the one shown (%1, shown %2)")
            .arg(running->left(60), expected.left(60));
    }
    if (w.engine->isActive() && !connected)
      return QStringLiteral("an engine start or process is left behind");
    const bool trayOn = !w.trayStates.isEmpty() && w.trayStates.last() == QLatin1String("on");
    if (trayOn != connected)
      return QStringLiteral("the tray shows %1").arg(trayOn ? "on" : "off");
    if (!signedIn && w.engine->isActive())
      return QStringLiteral("sing-box runs for a signed-out user");
    int notices = 0;
    for (const auto &n : w.desktop.shown)
      notices += n.id == notices::vpnDisconnectedId ? 1 : 0;
    if (notices > unplannedStops)
      return QStringLiteral("%1 interruption notices for %2 unplanned stops")
          .arg(notices)
          .arg(unplannedStops);
    return {};
  }
};

} // namespace lirano::test
