#include "cli/cli_command.h"
#include "core/platform/utf8_console.h"
#include "core/util/build_settings.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace lirano::cli {

// The registrars are static objects that fill this map before main() runs. A local static is
// created at the first call, so it exists whichever registrar comes first.
std::map<QString, Command> &commands() {
  static std::map<QString, Command> all;
  return all;
}
QTextStream &out() {
  static QTextStream s(stdout);
  return s;
}
QTextStream &err() {
  static QTextStream s(stderr);
  return s;
}

namespace {

// Log lines go to standard error wherever the tool runs: Qt's own choice sends them to the
// debugger on Windows when no console is attached (a script or a program reading the pipes).
void logToStandardError(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  const QString line = qFormatLogMessage(type, context, text);
  if (line.isNull())
    return;
  std::fputs((line + u'\n').toUtf8().constData(), stderr); // stdio locks: any thread may log
  std::fflush(stderr);
}

void usage(QTextStream &to) {
  to << "usage: lirano-cli --version | --help | <command> [arguments]\n\ncommands:\n";
  for (const auto &[name, cmd] : commands())
    to << "  " << name << "  " << cmd.help << "\n";
  to.flush();
}

QCoro::Task<> runCommand(const Command &cmd, QStringList args) {
  const int code = co_await cmd.run(std::move(args));
  out().flush();
  err().flush();
  QCoreApplication::exit(code);
}

} // namespace
} // namespace lirano::cli

int main(int argc, char **argv) {
  using namespace lirano::cli;
  const lirano::Utf8Console console; // the texts are Russian and written as UTF-8
  qInstallMessageHandler(logToStandardError);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("LiranoVPN"));
  QCoreApplication::setOrganizationName(QStringLiteral("Lirano"));
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    usage(err());
    return 2;
  }
  const QString first = args.takeFirst();
  if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
      first == QLatin1String("help")) {
    usage(out());
    return 0;
  }
  if (first == QLatin1String("--version") || first == QLatin1String("version")) {
    out() << "lirano-cli " << lirano::BuildSettings::defaults().version << "\n";
    return 0;
  }
  const auto it = commands().find(first);
  if (it == commands().end()) {
    err() << "unknown command: " << first << "\n";
    usage(err());
    return 2;
  }
  QTimer::singleShot(0, [cmd = it->second, args] { runCommand(cmd, args); });
  return app.exec();
}
