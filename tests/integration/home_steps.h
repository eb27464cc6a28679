#pragma once

// The steps most connection-controller tests begin with, on a HomeWorld. Each says whether it
// got through; call it as QVERIFY(step(w)) so a failed step ends the test.

#include "home_world.h"
#include "support/check.h"

#include <QHostAddress>
#include <QTcpServer>

#include <optional>

namespace lirano::test {

// Signed in (and this computer bound), the stand-in engine in place, the controller made.
[[nodiscard]] inline bool readyHome(HomeWorld &w, bool bound = true) {
  w.signInAndBind(bound);
  VERIFY_OR_FALSE(w.installEngine());
  w.createHome();
  return true;
}

// Connected to its main server ("nl", server 11 or 12); the request log starts empty.
[[nodiscard]] inline bool connectMain(HomeWorld &w, std::optional<int> hostingId = {}) {
  w.signInAndBind();
  VERIFY_OR_FALSE(w.installEngine());
  if (hostingId)
    w.env.store->setInt(keys::currentHostingId, *hostingId);
  w.createHome();
  w.connect();
  COMPARE_OR_FALSE(w.state().vpnStatus, VpnStatus::connected);
  w.server.clearRequestLog();
  return true;
}

// Ready as readyHome, its main servers ("nl") at a local port where `mainServer` accepts TCP.
[[nodiscard]] inline bool readyWithReachableMain(HomeWorld &w, QTcpServer &mainServer) {
  w.signInAndBind();
  VERIFY_OR_FALSE(w.installEngine());
  VERIFY_OR_FALSE(mainServer.listen(QHostAddress::LocalHost, 0));
  for (int id : {11, 12})
    w.server.setServerAddress(id, QStringLiteral("127.0.0.1"), mainServer.serverPort());
  w.createHome();
  return true;
}

// On a fallback server after a failed reconnect, its main servers reachable as above.
[[nodiscard]] inline bool onFallbackWithReachableMain(HomeWorld &w, QTcpServer &mainServer) {
  VERIFY_OR_FALSE(readyWithReachableMain(w, mainServer));
  w.connect();
  w.probe.statuses = {500};
  w.engineSays(QStringLiteral("health_dead"));
  VERIFY_OR_FALSE(w.waitFor(
      [&] { return w.state().isOnFallback && w.state().vpnStatus == VpnStatus::connected; }));
  return true;
}

} // namespace lirano::test
