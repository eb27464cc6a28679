// fake-sing-box: stands in for sing-box 1.13 in development and tests. It checks the
// configuration as strictly as the real engine, prints the same start line, serves the control
// interface's traffic totals and stops on a termination request; it opens no tunnel.
// Behaviour knobs are environment variables (see the README, "Development tools").

#include "config_validator.h"
#include "control_api.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

using lirano::fake::ConfigValidator;
using lirano::fake::ControlApi;
using json = nlohmann::json;

namespace {

// Started as the first step of main; both the bracketed seconds in log lines and the durations
// from seconds() count from there.
QElapsedTimer g_uptime;
bool g_color = true;

std::string env(const std::string &name) {
  return qEnvironmentVariable(name.c_str()).toStdString();
}

// An unset variable or one that is not a whole number yields the fallback, so callers can pass a
// value such as -1 to mean "not requested".
int envInt(const char *name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariable(name).toInt(&ok);
  return ok ? v : fallback;
}

bool envFlag(const char *name) {
  const QString v = qEnvironmentVariable(name).toLower();
  return v == QStringLiteral("1") || v == QStringLiteral("true") || v == QStringLiteral("yes");
}

const char *levelColour(const std::string &level) {
  if (level == "INFO")
    return "\x1b[36m";
  if (level == "WARN")
    return "\x1b[33m";
  return "\x1b[31m"; // ERROR, FATAL
}

// Where sing-box's log goes and what it lets through, from the configuration's "log".
struct Log {
  bool disabled = false;
  int minLevel = 0; // trace
  bool timestamp = false;
  std::string output; // "", "stderr", "stdout" or a file

  // The position in the list is the severity. With minLevel from "warn" (3), an INFO line (2) is
  // dropped and an ERROR line (4) passes. An unknown or empty name ranks 0, which as a minimum
  // lets everything through.
  static int rank(const std::string &level) {
    static const char *const order[] = {"trace", "debug", "info", "warn",
                                        "error", "fatal", "panic"};
    const std::string l = level == "warning" ? "warn" : level;
    for (int i = 0; i < 7; ++i)
      if (l == order[i])
        return i;
    return 0;
  }

  void line(const std::string &level, const std::string &message) const {
    if (disabled || rank(QString::fromStdString(level).toLower().toStdString()) < minLevel)
      return;
    const std::string word = g_color ? std::string(levelColour(level)) + level + "\x1b[0m" : level;
    std::string text;
    if (timestamp) {
      // "-0700 2006-01-02 15:04:05 INFO message"
      const QDateTime now = QDateTime::currentDateTime();
      // Minutes east of UTC. The sign is printed separately, hence the abs calls: -210 becomes
      // "-", "03" and "30", giving "-0330".
      const int offset = now.offsetFromUtc() / 60;
      const QString zone = QStringLiteral("%1%2%3")
                               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                               .arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0'))
                               .arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
      text = (zone + QLatin1Char(' ') + now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                 .toStdString() +
             " " + word + " " + message;
    } else {
      // "INFO[0012] message": seconds since start
      text = word +
             QStringLiteral("[%1]")
                 .arg(g_uptime.elapsed() / 1000, 4, 10, QLatin1Char('0'))
                 .toStdString() +
             " " + message;
    }
    text += "\n";
    if (output.empty() || output == "stderr") {
      std::fputs(text.c_str(), stderr);
      std::fflush(stderr);
    } else if (output == "stdout") {
      // Redirected stdout is normally block buffered, so without the flush a parent process
      // reading the pipe would see lines late.
      std::fputs(text.c_str(), stdout);
      std::fflush(stdout);
    } else {
      // Opened in append mode for each line, so earlier lines stay and the text is written out
      // when the temporary stream closes.
      std::ofstream(output, std::ios::app) << text;
    }
  }
};

// Uses a default Log, not the configured one, so the message reaches stderr even when the
// configuration disables logging or names a file. It never returns, so callers need no error path
// after it.
[[noreturn]] void fatal(const std::string &message) {
  Log().line("FATAL", message);
  std::exit(1);
}

std::string seconds() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fs", double(g_uptime.elapsed()) / 1000.0);
  return buf;
}

#ifdef Q_OS_WIN
bool g_ignoreTerm = false;
// Windows calls this on a thread of its own, so quit is queued to the application's thread instead
// of being called directly. Returning TRUE marks the event as handled even when it is ignored,
// which keeps the default handler from ending the process on Ctrl+C.
BOOL WINAPI onConsoleEvent(DWORD type) {
  switch (type) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
  case CTRL_CLOSE_EVENT:
  case CTRL_LOGOFF_EVENT:
  case CTRL_SHUTDOWN_EVENT:
    if (!g_ignoreTerm)
      QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    return TRUE;
  default:
    return FALSE;
  }
}
void installTermination(bool ignore) {
  g_ignoreTerm = ignore;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}
#else
int g_signalPipe[2] = {-1, -1};
// A signal handler may call only async-signal-safe functions, which rules out Qt. It writes one
// byte to the socket pair; the notifier set up in installTermination sees it in the event loop and
// quits there.
void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}
// Needs an existing QCoreApplication, which owns the notifier. The handlers are installed last, so
// onSignal cannot run before the pair it writes to is open. If the pair cannot be created, SIGTERM
// and SIGINT keep their default action and end the process.
void installTermination(bool ignore) {
  std::signal(SIGHUP, SIG_IGN); // reload in sing-box: it does not exit
  if (ignore) {
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    return;
  }
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
    return;
  auto *notifier =
      new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
}
#endif

void usage() {
  std::fputs("Usage:\n  sing-box [command]\n\nAvailable Commands:\n  check       Check "
             "configuration\n  run         Run service\n  version     Print current version of "
             "sing-box\n\nFlags:\n  -c, --config stringArray   set configuration file path\n"
             "  -D, --directory string     set working directory\n      --disable-color        "
             "disable color output\n",
             stderr);
}

} // namespace

int main(int argc, char **argv) {
  g_uptime.start();
  QCoreApplication app(argc, argv);

  std::string command, configPath;
  const QStringList args = app.arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if ((a == QStringLiteral("-c") || a == QStringLiteral("--config")) && i + 1 < args.size())
      configPath = args[++i].toStdString();
    else if ((a == QStringLiteral("-D") || a == QStringLiteral("--directory")) &&
             i + 1 < args.size())
      ++i;
    else if (a == QStringLiteral("--disable-color"))
      g_color = false;
    else if (command.empty() && !a.startsWith(QLatin1Char('-')))
      command = a.toStdString();
    else {
      std::fprintf(stderr, "Error: unknown flag: %s\n", a.toUtf8().constData());
      usage();
      return 1;
    }
  }
  if (command == "version") {
    std::puts("sing-box version 1.13.11 (lirano fake-sing-box)\n\nEnvironment: go1.24 "
              "stand-in\nTags: with_gvisor,with_clash_api\n");
    return 0;
  }
  if (command != "run" && command != "check") {
    usage();
    return 1;
  }
  if (configPath.empty())
    configPath = "config.json";

  if (!QFile::exists(QStringLiteral(":/fake-sing-box/sing-box-1.13-accepted-fields.json")))
    fatal("fake-sing-box: accepted-fields data missing from the build");
  const json &fields = ConfigValidator::acceptedFields();

  // Read and closed, as sing-box does: on Windows an open file cannot be deleted, and the
  // supervisor deletes the configuration once the engine stops.
  std::stringstream raw;
  {
    std::ifstream in(configPath, std::ios::binary);
    if (!in)
      fatal("read config at " + configPath + ": open " + configPath +
            ": no such file or directory");
    raw << in.rdbuf();
  }
  json config;
  try {
    config = json::parse(ConfigValidator::stripComments(raw.str()));
  } catch (const json::parse_error &e) {
    fatal("decode config at " + configPath + ": " + e.what());
  }
  const ConfigValidator validator(fields, env);
  if (const auto result = validator.validate(config, configPath); !result.ok)
    fatal(result.error);

  Log log;
  if (config.contains("log") && config["log"].is_object()) {
    const json &l = config["log"];
    log.disabled = l.value("disabled", false);
    log.minLevel = Log::rank(l.value("level", json("")).is_string() ? l.value("level", "") : "");
    log.timestamp = l.value("timestamp", false);
    log.output = l.value("output", json("")).is_string() ? l.value("output", "") : "";
  }
  if (command == "check")
    return 0;

  if (const QString record = qEnvironmentVariable("LIRANO_FAKE_SING_BOX_RECORD");
      !record.isEmpty()) {
    std::ofstream(record.toStdString(), std::ios::app)
        << "pid=" << QCoreApplication::applicationPid() << " config=" << configPath << "\n";
  }
  installTermination(envFlag("LIRANO_FAKE_SING_BOX_IGNORE_TERM"));

  log.line("INFO", "sing-box pre-started (" + seconds() + ")");
  for (const auto &inbound : config.value("inbounds", json::array())) {
    if (inbound.is_object() && inbound.value("type", "") == "tun")
      log.line("INFO", "inbound/tun[" + inbound.value("tag", std::string("tun")) +
                           "]: started at " + inbound.value("interface_name", std::string("tun0")));
  }

  ControlApi *api = nullptr;
  const json experimental = config.value("experimental", json::object());
  if (experimental.is_object() && experimental.contains("clash_api") &&
      experimental["clash_api"].is_object()) {
    const json &clash = experimental["clash_api"];
    const std::string address = clash.value("external_controller", "");
    if (!address.empty()) {
      if (envFlag("LIRANO_FAKE_SING_BOX_REFUSE_BIND"))
        fatal("start service: start clash-api: listen tcp " + address +
              ": bind: address already in use");
      api = new ControlApi(QString::fromStdString(clash.value("secret", "")),
                           envInt("LIRANO_FAKE_SING_BOX_BYTES_PER_SEC", 256 * 1024), &app);
      QString error;
      if (!api->listen(QString::fromStdString(address), &error))
        fatal("start service: start clash-api: " + error.toStdString());
      log.line("INFO", "clash-api: restful api listening at " + address);
    }
  }

  if (!envFlag("LIRANO_FAKE_SING_BOX_NEVER_START")) {
    QTimer::singleShot(envInt("LIRANO_FAKE_SING_BOX_START_DELAY_MS", 0), &app,
                       [&log] { log.line("INFO", "sing-box started (" + seconds() + ")"); });
  }
  if (const int after = envInt("LIRANO_FAKE_SING_BOX_EXIT_AFTER_MS", -1); after >= 0) {
    const int code = envInt("LIRANO_FAKE_SING_BOX_EXIT_CODE", 1);
    QTimer::singleShot(after, &app, [&log, code] {
      log.line("ERROR", "router: simulated failure, exiting with code " + std::to_string(code));
      std::exit(code);
    });
  }
  const int rc = app.exec();
  delete api;
  return rc;
}
