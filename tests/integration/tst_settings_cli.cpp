// lirano-cli config --saved: the routing choices the settings screens saved (through the real
// settings controller) reach the printed configuration, which the stand-in engine accepts.
#include "core/storage/pref_keys.h"
#include "features/settings/settings_notifier.h"
#include "session_fixture.h"
#include "vpn_world.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace lirano;

namespace {

// An exitCode of -1 means that the program did not end normally.
struct CliRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs a program to its end, waiting up to 30 seconds, and collects both output streams. The child
// inherits the environment except for LIRANO_DATA_DIR, which points it at the test's own data
// instead of the user's. After a crash the exit code has no meaning, so -1 is returned.
CliRun run(const QString &program, const QStringList &args, const QString &dataDir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("LIRANO_DATA_DIR", dataDir);
  QProcess proc;
  proc.setProcessEnvironment(env);
  proc.start(program, args);
  proc.waitForFinished(30000);
  return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
          proc.readAllStandardOutput(), proc.readAllStandardError()};
}

// The rule of the route with this action/outbound that carries `member`.
Json ruleWith(const Json &config, const char *member, const char *action,
              const char *outbound = nullptr) {
  // The first match in rule order wins. A null outbound accepts any rule, which suits reject
  // rules, looked up by action alone. The config must contain route and rules, because a const
  // lookup cannot add missing keys.
  for (const Json &rule : config["route"]["rules"])
    if (rule.contains(member) && rule.value("action", "") == action &&
        (!outbound || rule.value("outbound", "") == outbound))
      return rule[member];
  // Becomes a JSON null, so a test can assert that a rule is absent by comparing with
  // Json(nullptr).
  return nullptr;
}

} // namespace

// The tool runs as a separate process, so choices can reach it only through the data directory or
// the command line.
class TestSettingsCli : public QObject {
  Q_OBJECT
  QString cli() const { return qEnvironmentVariable("LIRANO_TEST_LIRANO_CLI"); }

private slots:
  // Qt Test calls this before each test function, so a skip here keeps the test body from running.
  void init() {
    if (cli().isEmpty() || test::fakeEngine().isEmpty())
      QSKIP("lirano-cli or fake-sing-box is not built");
  }

  void savedChoicesReachTheConfiguration() {
    test::SessionFixture f;
    f.server.setDomainList(QStringLiteral("adblock"), 3, {QStringLiteral("ads.example")},
                           {QStringLiteral("^ad\\.x$")});
    SettingsNotifier settings(
        SettingsDeps{*f.env.store, [&f] { return std::make_unique<ApiClient>(f.apiContext()); }});
    // The controller starts with bypass on; switching it off keeps the Russian list out of the
    // direct rule checked below.
    settings.setBypassRussianDomains(false);
    settings.addBypassDomain(QStringLiteral(".corp.test"));
    settings.addBlockedDomain(QStringLiteral("tracker.test"));
    settings.setAdBlocking(true);
    settings.setStrictRoute(true);
    settings.setProcessTunnelMode(SplitTunnelMode::include);
    settings.setProcessTunnelApps({QStringLiteral("Telegram.exe"), QStringLiteral("OUTLOOK.EXE")});
    QVERIFY(test::waitUntil([&] { return settings.downloadsInFlight() == 0; }));
    // The tool is to take the ad list from this cache, so it must exist before the run.
    QVERIFY(f.env.store->contains(keys::adblockDomainsCache));
    QVERIFY(f.env.store->flush()); // the store writes in the background

    const QString dataDir = f.env.paths.appDataDir;
    const CliRun saved = run(cli(), {"config", "--link", test::testLink(), "--saved"}, dataDir);
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.err, QByteArray());
    const auto config = parseJson(QString::fromUtf8(saved.out));
    QVERIFY(config && config->is_object());

    const Json &route = (*config)["route"];
    // In include mode traffic goes direct by default and just the listed processes are sent to the
    // proxy, their names keeping their case.
    QVERIFY(route["final"] == Json("direct"));
    QVERIFY(ruleWith(*config, "process_name", "route", "proxy") ==
            Json::parse(R"(["Telegram.exe", "OUTLOOK.EXE"])"));
    // The leading dot is dropped: ".corp.test" was saved and "corp.test" is the suffix in the
    // rule.
    QVERIFY(ruleWith(*config, "domain_suffix", "route", "direct") ==
            Json::parse(R"(["corp.test"])")); // no Russian list: bypass is off
    QVERIFY(ruleWith(*config, "domain_suffix", "reject") == Json::parse(R"(["tracker.test"])"));
    // This pattern comes solely from the server's list, so it shows that the cached download was
    // used. The raw string's double backslash is JSON escaping for one.
    QVERIFY(ruleWith(*config, "domain_regex", "reject") == Json::parse(R"(["^ad\\.x$"])"));
    QVERIFY(ruleWith(*config, "ip_is_private", "route", "direct") == Json(nullptr));

    // The same as spelling the choices out as flags.
    const CliRun flags =
        run(cli(),
            {"config", "--link", test::testLink(), "--no-bypass-ru", "--bypass-domain",
             ".corp.test", "--block-domain", "tracker.test", "--ad-blocking", "--strict-route",
             "--include-process", "Telegram.exe", "--include-process", "OUTLOOK.EXE"},
            dataDir);
    QCOMPARE(flags.exitCode, 0);
    // Both runs share a data directory and so the same cached ad list. The comparison is byte for
    // byte, so order and formatting must agree too.
    QCOMPARE(saved.out, flags.out);

    // The engine accepts it.
    const QString file = dataDir + QStringLiteral("/saved-config.json");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(saved.out);
    // Closing writes out buffered data before the engine, another process, opens the file.
    out.close();
    const CliRun check = run(test::fakeEngine(), {"check", "-c", file}, dataDir);
    QCOMPARE(check.exitCode, 0);
  }

  // Mixing --saved with a routing flag is refused with exit code 2 and a message on stderr, rather
  // than one overriding the other.
  void savedTakesNoRoutingFlags() {
    QTemporaryDir dir;
    const CliRun r =
        run(cli(), {"config", "--link", test::testLink(), "--saved", "--ad-blocking"}, dir.path());
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.err.contains("--saved takes no routing options"));
  }

  // Nothing saved: the defaults, as the settings controller starts with.
  void nothingSavedGivesTheDefaults() {
    // A fresh directory guarantees that there are no saved choices. Comparing with a plain run
    // avoids listing the defaults here, and fails if the two ways of obtaining them drift apart.
    QTemporaryDir dir;
    const CliRun saved = run(cli(), {"config", "--link", test::testLink(), "--saved"}, dir.path());
    const CliRun plain = run(cli(), {"config", "--link", test::testLink()}, dir.path());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.out, plain.out);
  }
};

QTEST_GUILESS_MAIN(TestSettingsCli)
#include "tst_settings_cli.moc"
