#pragma once

// Shared by the session, settings, cascade and inbox tests: the backend world on the program's
// wall time, with the console captured on demand.

#include "support/backend_world.h"

#include <QMutex>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace lirano::test {

// Console lines written while it lives (any category), e.g. "CascadeKeys: ready after ~12s".
class ConsoleCapture {
public:
  ConsoleCapture() {
    s_active = this;
    m_previous = qInstallMessageHandler(&ConsoleCapture::handle);
  }
  ~ConsoleCapture() {
    qInstallMessageHandler(m_previous);
    s_active = nullptr;
  }
  QStringList lines;
  bool contains(const QString &text) const {
    for (const QString &l : lines)
      if (l.contains(text))
        return true;
    return false;
  }

private:
  static void handle(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    if (s_active) {
      s_active->lines << msg;
      if (s_active->m_previous)
        s_active->m_previous(type, ctx, msg);
    }
  }
  static inline ConsoleCapture *s_active = nullptr;
  QtMessageHandler m_previous = nullptr;
};

struct SessionFixture : BackendWorld {
  SessionFixture() : BackendWorld(ClientOptions{.wallTimeNow = true}) {}

  // Work still out when a test ends (a cancelled request is delivered later) must finish
  // while the clock and the server live.
  ~SessionFixture() {
    waitUntil([this] { return env.clock.pendingOutsideWork() == 0; }, 5000);
    QTest::qWait(10);
  }

  // An account with a real sign-in: its tokens are stored as the app stores them.
  int signedInUser(const QString &username = QStringLiteral("ivan"),
                   const QString &password = QStringLiteral("password123")) {
    return signIn(username, password, username + QStringLiteral("@example.org"));
  }
  void activeSubscription(int userId, int days = 30) {
    server.setSubscription(userId, QStringLiteral("plan_3"), env.clock.now().addDays(days));
  }
  QString myDeviceId() { return run(fingerprint.getDeviceInfo()).deviceId; }
  void bindThisComputer() {
    const DeviceInfo info = run(fingerprint.getDeviceInfo());
    run(api->bindDevice(info.deviceId, info.deviceName, QStringLiteral("computer")));
  }
  QString debugLogText() const {
    QFile f(env.paths.debugLogFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
};

} // namespace lirano::test
