#pragma once

#include <QObject>

#include <memory>

namespace lirano {

// The end of the user's session (logging off, shutting down, an installer's Restart Manager) as a
// request to leave the normal way, like "Выйти": the tunnel is stopped, not cut. Windows ends a
// program as soon as it has answered WM_ENDSESSION, so the answer waits, with the event loop
// running, until the program quits (at most kLimitMs) while the shutdown screen names the reason.
// A polite close from outside (taskkill without /F) asks the same. Elsewhere the session's end
// arrives as SIGTERM (StopSignals) and this never emits.
class SessionEnd : public QObject {
  Q_OBJECT
public:
  static constexpr int kLimitMs = 20000;

  using QObject::QObject;

  static std::unique_ptr<SessionEnd> create();

signals:
  void endRequested();
};

} // namespace lirano
