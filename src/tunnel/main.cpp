// lirano-tunnel: the tunnel service. The only part of ЛираноVPN with the rights to make a network
// interface: it runs sing-box for the window (which runs as the user) over a local channel.
//
//   lirano-tunnel             as the system's service (Windows: the service "LiranoTunnel"
//                             started by the service manager; Linux: the systemd unit)
//   lirano-tunnel --console   in the foreground as the current user (development and tests;
//                             its own files in a per-user folder)
//
// LIRANO_TUNNEL_ADDRESS replaces the fixed channel address (a socket path or a pipe name).

#include "core/async/clock.h"
#include "core/logging/log.h"
#include "core/platform/paths.h"
#include "core/platform/process_runner.h"
#include "core/platform/service_host.h"
#include "core/platform/system_commands.h"
#include "core/util/build_settings.h"
#include "core/vpn/tunnel_protocol.h"
#include "core/vpn/tunnel_server.h"
#include "core/vpn/vpn_service_windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace lirano;

namespace {

const QString kServiceName = QStringLiteral("LiranoTunnel");

// Where the service keeps the engine's configuration: a folder only it (or an administrator)
// may write, as the configuration decides what an elevated sing-box does.
QString stateFolder(bool console) {
  if (console) {
    const QString over = qEnvironmentVariable("LIRANO_TUNNEL_STATE_DIR");
    if (!over.isEmpty())
      return QDir::cleanPath(over);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/lirano-tunnel");
  }
#ifdef Q_OS_WIN
  QString programData = qEnvironmentVariable("ProgramData");
  if (programData.isEmpty())
    programData = QStringLiteral("C:/ProgramData");
  return QDir::fromNativeSeparators(programData) + QStringLiteral("/LiranoVPN");
#else
  // systemd's StateDirectory= (it may list several, colon-separated).
  const QString given = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
  return given.isEmpty() ? QStringLiteral("/var/lib/lirano-tunnel") : given;
#endif
}

#ifdef Q_OS_UNIX
// SIGTERM and SIGINT end the event loop, so the tunnel is stopped and the socket removed.
int g_signalPipe[2] = {-1, -1};
void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}
void quitOnSignals(QCoreApplication &app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
    return;
  auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
}
#endif

int serve(QCoreApplication &app, bool console) {
  Paths paths;
  paths.appDataDir = stateFolder(console);
  paths.executableDir = QCoreApplication::applicationDirPath();
  // No log folder: the health lines go to the window, which writes them with its user's rights.
  if (!makePrivateFolder(paths.appDataDir)) {
    std::fprintf(stderr, "lirano-tunnel: cannot prepare the state folder %s\n",
                 qPrintable(QDir::toNativeSeparators(paths.appDataDir)));
    return 1;
  }

  Clock &clock = Clock::system();
  QtProcessRunner runner;
  const std::unique_ptr<SystemCommands> system = SystemCommands::create(runner);
  VpnServiceWindows engine(clock, *system, paths, BuildSettings::fromEnvironment());
  QObject::connect(&engine, &VpnEngine::healthLine, [](const QString &line) {
    qCInfo(lcVpn).noquote() << QStringLiteral("health: ") + line;
  });
  TunnelServer server(clock, engine);
  const QString address = tunnel::address();
  QString error;
  if (!server.listen(address, !console, &error)) {
    std::fprintf(stderr, "lirano-tunnel: cannot listen on %s: %s\n", qPrintable(address),
                 qPrintable(error));
    return 1;
  }
  qCInfo(lcVpn).noquote() << QStringLiteral("TUNNEL: listening on %1, state in %2")
                                 .arg(server.fullAddress(),
                                      QDir::toNativeSeparators(paths.appDataDir));
#ifdef Q_OS_UNIX
  quitOnSignals(app);
#endif
  const int code = QCoreApplication::exec();
  // Nothing outlives the service: the tunnel is stopped before it ends.
  if (engine.isActive()) {
    bool done = false;
    auto stopping = [&]() -> QCoro::Task<> {
      co_await engine.stop();
      done = true;
    };
    auto task = stopping();
    while (!done)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  Q_UNUSED(app);
  return code;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("lirano-tunnel"));
  const QStringList args = QCoreApplication::arguments().mid(1);
  const bool console = args.contains(QStringLiteral("--console"));
  if (args.contains(QStringLiteral("--help")) || args.size() > (console ? 1 : 0)) {
    std::fprintf(stdout, "usage: lirano-tunnel [--console]\n"
                         "  without arguments: the system's tunnel service (service manager "
                         "or systemd)\n"
                         "  --console: in the foreground as the current user\n");
    return args.contains(QStringLiteral("--help")) ? 0 : 2;
  }
  if (!console) {
    if (const auto code = runAsSystemService(kServiceName, [&] { return serve(app, false); }))
      return *code;
#ifdef Q_OS_WIN
    std::fprintf(stderr, "lirano-tunnel: not started by the service manager; use --console to "
                         "run it in the foreground\n");
    return 2;
#endif
  }
  return serve(app, console);
}
