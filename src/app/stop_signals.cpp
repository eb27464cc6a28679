/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal stopRequested on Unix; elsewhere the object
 * does nothing. The handler writes one byte to a socket pair and the notifier reads it in the
 * event loop, where ordinary code may run.
 */
#include "stop_signals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lirano {

#ifdef Q_OS_UNIX
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  // Only async-signal-safe calls here; a full pipe means a stop is already on its way.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

} // namespace
#endif

StopSignals::StopSignals(QObject *parent) : QObject(parent) {
#ifdef Q_OS_UNIX
  // The pair is shared by the whole process: a second object made while one is active stays
  // without a notifier, and its destructor then leaves the pair alone.
  if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
    return;
  m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = ::read(g_pipe[1], &byte, 1);
    emit stopRequested();
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(sig, &action, nullptr);
#endif
}

StopSignals::~StopSignals() {
#ifdef Q_OS_UNIX
  if (!m_notifier)
    return;
  // Default handling comes back before the descriptors close, so no later signal writes to a
  // closed one.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(sig, &action, nullptr);
  delete m_notifier;
  m_notifier = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
#endif
}

} // namespace lirano
