#pragma once

#include "core/util/json.h"
#include "features/auth/auth_state.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace lirano {

class HomeNotifier;

// What the channel reaches in the program; each may answer "not yet" during start-up.
struct ControlDeps {
  std::function<std::optional<AuthState>()> session; // absent while the program starts
  std::function<HomeNotifier *()> existingHome;      // without creating it
  std::function<HomeNotifier *()> home;              // created on first use
  std::function<void()> showWindow;                  // brings the window forward
};

// The running program's side of the local control channel (lirano-cli status / connect /
// disconnect, and a second start of the program asking to be shown).
//
// Requests are {"command": "activate" | "status" | "connect" | "disconnect"}; answers are
// {"ok": true, ...} or {"ok": false, "message": "<Russian sentence>"}.
class ControlService {
public:
  explicit ControlService(ControlDeps deps) : m_deps(std::move(deps)) {}

  QCoro::Task<Json> handle(Json request);

  // The state as the status command reports it.
  Json status() const;

private:
  QCoro::Task<Json> connectTunnel();
  QCoro::Task<Json> disconnectTunnel();

  ControlDeps m_deps;
};

} // namespace lirano
