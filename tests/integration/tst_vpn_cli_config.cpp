// lirano-cli config prints exactly what the supervisor writes, with the caches of the
// preference store in LIRANO_DATA_DIR.

#include "core/storage/pref_keys.h"
#include "vpn_world.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace lirano;
using namespace lirano::test;

// Runs the command line tool as a child process and compares its standard output with the
// configuration file a supervisor wrote in the same test. The supervisor goes first, because its
// interface name, control address and data directory are then handed to the tool. The other tests
// feed the tool unusable arguments and expect exit code 2, an empty standard output and no trace
// of the link in the error text. The metatype declaration lets the routing options travel through
// a test data column.
Q_DECLARE_METATYPE(lirano::VpnRoutingOptions)

namespace {

struct CliRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Blocks until the child ends, for at most 30 seconds. A crash is reported as -1, since QProcess
// gives a meaningful exit code only after a normal exit, so it can't pass for the expected 0 or 2.
CliRun runCli(const QStringList &args, const QProcessEnvironment &env) {
  QProcess proc;
  proc.setProcessEnvironment(env);
  proc.start(qEnvironmentVariable("LIRANO_TEST_LIRANO_CLI"), args);
  proc.waitForFinished(30000);
  // Windows' console line ends made "\n", as the expectations are written.
  return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
          proc.readAllStandardOutput().replace("\r\n", "\n"),
          proc.readAllStandardError().replace("\r\n", "\n")};
}

// A file that can't be opened reads as empty, which the caller's check for non-empty content turns
// into a failure.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestVpnCliConfig : public QObject {
  Q_OBJECT
private slots:
  void init() {
    if (qEnvironmentVariableIsEmpty("LIRANO_TEST_LIRANO_CLI") || fakeEngine().isEmpty())
      QSKIP("lirano-cli or fake-sing-box is not built");
  }

  void printsWhatTheSupervisorWrites_data() {
    QTest::addColumn<QStringList>("cliOptions");
    QTest::addColumn<VpnRoutingOptions>("options");
    QTest::newRow("defaults") << QStringList{} << VpnRoutingOptions{};
    VpnRoutingOptions all;
    // These fields must mirror the argument list below, value by value and in the same order. The
    // two bypass domains are passed in different forms, one as a separate argument and one after
    // "=", and both have to end up in the same list.
    all.bypassRussianDomains = false;
    all.customBypassDomains = {".corp.test", "bank.test"};
    all.blockedDomains = {"ads.test"};
    all.adBlocking = true;
    all.strictRoute = true;
    all.excludedProcesses = {"game.exe"};
    all.includedProcesses = {"browser.exe", "mail.exe"};
    QTest::newRow("every option") << QStringList{"--no-bypass-ru",    "--bypass-domain",
                                                 ".corp.test",        "--bypass-domain=bank.test",
                                                 "--block-domain",    "ads.test",
                                                 "--ad-blocking",     "--strict-route",
                                                 "--exclude-process", "game.exe",
                                                 "--include-process", "browser.exe",
                                                 "--include-process", "mail.exe"}
                                  << all;
  }
  void printsWhatTheSupervisorWrites() {
    QFETCH(QStringList, cliOptions);
    QFETCH(VpnRoutingOptions, options);
    EngineFixture f;
    QVERIFY(f.installEngine());
    // Server lists cached in the store: used by both.
    f.env.store->setString(keys::bypassRuDomainsCache,
                           R"({"version": 4, "domains": [".ru", "ya.test"], "regex": []})");
    f.env.store->setString(keys::adblockDomainsCache,
                           R"({"version": 9, "domains": ["ads.example"], "regex": ["^ad\\.x$"]})");
    f.client->setRoutingOptions(options);
    f.start();
    // The file and the interface name are both taken while the engine is still running, before
    // stop().
    const QByteArray written = readFile(f.service->configFilePath());
    QVERIFY(!written.isEmpty());
    const QString tun = f.service->currentInterfaceName();
    f.stop();
    // The tool is a separate process and sees just what is on disk, so the caches must be written
    // out before it starts.
    QVERIFY(f.env.store->flush()); // the store writes in the background

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LIRANO_DATA_DIR", f.env.paths.appDataDir);
    env.insert("LIRANO_CONTROL_ADDRESS", f.settings.controlAddress);
    const CliRun run =
        runCli(QStringList{"config", "--link", testLink(), "--interface", tun} + cliOptions, env);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // Line ends are folded in the tool's output but not in the file, so the file itself has to use
    // plain "\n".
    QCOMPARE(run.out, written);
  }

  void unreadableLink() {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LIRANO_DATA_DIR", dir.path());
    // The link has no port, and its user part is a marker that the last check looks for in the
    // error text.
    const QString link = QStringLiteral("vless://secret-user-id-without-port@host");
    const CliRun run = runCli({"config", "--link", link}, env);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    // Only the one line: the parser's own diagnostic goes nowhere near the link.
    QVERIFY(run.err.endsWith("error:Failed to parse VLESS URI\n"));
    QVERIFY(!run.err.contains("secret-user-id"));
  }

  void badArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no link") << QStringList{"config", "--ad-blocking"};
    QTest::newRow("link without value") << QStringList{"config", "--link"};
    QTest::newRow("unknown option") << QStringList{"config", "--link", "vless://u@h:1", "--fast"};
    QTest::newRow("stray argument") << QStringList{"config", "vless://u@h:1"};
  }
  void badArguments() {
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An empty temporary directory keeps the run away from the data directory of whoever starts
    // the tests.
    env.insert("LIRANO_DATA_DIR", dir.path());
    const CliRun run = runCli(args, env);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.err.contains("usage: lirano-cli config"));
    QVERIFY(!run.err.contains("vless://"));
  }
};

QTEST_GUILESS_MAIN(TestVpnCliConfig)
#include "tst_vpn_cli_config.moc"
