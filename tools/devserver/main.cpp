/*
 * Runs the development server as a program of its own. The command line and one environment
 * variable fill the options, the server is built from them and starts listening, and the event
 * loop then serves requests until the program ends. Startup failure is reported on stderr with
 * exit code 1, while the addresses to use go to stdout.
 */
#include "dev_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("lirano-devserver"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Reference backend for development and tests"));
  parser.addHelpOption();
  const QCommandLineOption portOpt(QStringLiteral("port"),
                                   QStringLiteral("Port on 127.0.0.1 (0: any free one)."),
                                   QStringLiteral("N"), QStringLiteral("8080"));
  const QCommandLineOption dbOpt(QStringLiteral("db"),
                                 QStringLiteral("SQLite file (default: in memory)."),
                                 QStringLiteral("FILE"));
  const QCommandLineOption tokenOpt(QStringLiteral("token-lifetime"),
                                    QStringLiteral("Access token lifetime in seconds."),
                                    QStringLiteral("S"), QStringLiteral("3600"));
  const QCommandLineOption delayOpt(QStringLiteral("provisioning-delay"),
                                    QStringLiteral("Seconds before cascade keys appear."),
                                    QStringLiteral("S"), QStringLiteral("0"));
  const QCommandLineOption adminOpt(
      QStringLiteral("admin-password"),
      QStringLiteral("Password of the seeded administrator (or LIRANO_DEVSERVER_ADMIN_PASSWORD)."),
      QStringLiteral("P"));
  const QCommandLineOption slowHashOpt(QStringLiteral("interactive-hashing"),
                                       QStringLiteral("Use crypto_pwhash's interactive limits."));
  parser.addOptions({portOpt, dbOpt, tokenOpt, delayOpt, adminOpt, slowHashOpt});
  // Prints the help or an error and exits by itself for --help or an unknown option, so no
  // database is opened in those cases.
  parser.process(app);

  lirano::dev::DevServerOptions options;
  options.dbPath = parser.value(dbOpt);
  options.accessTokenLifetimeSec = parser.value(tokenOpt).toInt();
  options.provisioningDelaySec = parser.value(delayOpt).toInt();
  // The option asks for the slower limits, so its presence turns the fast setting off.
  options.fastPasswordHashing = !parser.isSet(slowHashOpt);
  const QString envPassword = qEnvironmentVariable("LIRANO_DEVSERVER_ADMIN_PASSWORD");
  // The option wins over the environment variable. An empty variable counts as unset, and with
  // neither given the default from DevServerOptions stays.
  if (parser.isSet(adminOpt))
    options.adminPassword = parser.value(adminOpt);
  else if (!envPassword.isEmpty())
    options.adminPassword = envPassword;

  // Created after the application object because its sockets and timers need one, and destroyed
  // before it for the same reason.
  lirano::dev::DevServer server(options);
  QTextStream err(stderr);
  // listen() is also false when the database did not open, so this branch covers both a busy port
  // and an unusable database file.
  if (!server.listen(static_cast<quint16>(parser.value(portOpt).toUInt()))) {
    err << "lirano-devserver: cannot listen on 127.0.0.1:" << parser.value(portOpt) << "\n";
    return 1;
  }
  // Printed after listen() so that port 0 shows the port really chosen. Qt::endl flushes, which
  // lets a process reading the pipe see the address before the event loop starts.
  QTextStream(stdout) << "lirano-devserver listening on " << server.baseUrl()
                      << " (uploads: " << server.uploadUrl() << ")" << Qt::endl;
  return app.exec();
}
