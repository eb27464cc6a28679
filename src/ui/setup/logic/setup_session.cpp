/*
 * Adapts the shared session to the set-up controller: every callback captures the same raw pointer
 * and asks the session when it runs, so no status is kept here.
 */
#include "ui/setup/logic/setup_session.h"

#include "ui/session/logic/session_source.h"

namespace lirano {

SetupSession setupSessionOf(SessionSource &session) {
  SessionSource *s = &session;
  return SetupSession{
      [s] {
        const AuthStatus status = s->status();
        return status == AuthStatus::unauthenticated || status == AuthStatus::error ||
               status == AuthStatus::initial;
      },
      [s] { return s->user(); },
      [s] { s->deviceBound(); },
      [s] { s->skipBinding(); },
      [s] { s->logout(); },
  };
}

} // namespace lirano
