// Every configuration the builder writes passes the stand-in engine's strict check (the
// sing-box 1.13 schema: unknown keys, types, enum values, start-up checks).

#include "core/vpn/builtin_domain_lists.h"
#include "core/vpn/singbox_config.h"
#include "vpn_world.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace lirano;
using namespace lirano::test;

Q_DECLARE_METATYPE(lirano::VpnRoutingOptions)

namespace {

struct CheckResult {
  int exitCode = -1;
  QString output;
};

// The exit code is -1 after a crash, so a crashed engine doesn't count as acceptance. Error text
// comes first in the output, ahead of what went to standard output.
CheckResult check(const QString &configPath) {
  QProcess proc;
  proc.start(fakeEngine(), {QStringLiteral("check"), QStringLiteral("-c"), configPath});
  proc.waitForFinished(20000);
  return {proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1,
          QString::fromUtf8(proc.readAllStandardError() + proc.readAllStandardOutput())};
}

CheckResult checkText(const QString &text) {
  // The directory is deleted when this function returns, which is late enough because check()
  // waits for the engine.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sing-box-config.json"));
  QFile f(path);
  // The default result has exit code -1, so a file that couldn't be created fails the tests that
  // expect 0.
  if (!f.open(QIODevice::WriteOnly))
    return {};
  f.write(text.toUtf8());
  // Closing writes out what QFile still buffers; without it the engine could read a truncated
  // file.
  f.close();
  return check(path);
}

} // namespace

class TestVpnConfigAccepted : public QObject {
  Q_OBJECT
private slots:
  void init() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
  }

  void expectedFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("default") << "config_default.json";
    QTest::newRow("every option") << "config_all_options.json";
  }
  // Checks the stored files themselves, so that an expectation the engine would refuse doesn't go
  // unnoticed.
  void expectedFiles() {
    QFETCH(QString, file);
    const CheckResult r = check(qEnvironmentVariable("LIRANO_SOURCE_DIR") +
                                QStringLiteral("/tests/data/vpn/") + file);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
  }

  void builderOutputs_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<VpnRoutingOptions>("options");
    // This set leaves strictRoute and bypassRussianDomains at their defaults; strictNoBypass below
    // changes those two.
    VpnRoutingOptions everything;
    everything.customBypassDomains = {QStringLiteral(".corp.test"), QStringLiteral("bank.test")};
    everything.blockedDomains = {QStringLiteral(".ads.test")};
    everything.adBlocking = true;
    everything.excludedProcesses = {QStringLiteral("game.exe")};
    everything.includedProcesses = {QStringLiteral("browser.exe")};
    VpnRoutingOptions strictNoBypass;
    strictNoBypass.strictRoute = true;
    strictNoBypass.bypassRussianDomains = false;

    const QString reality = testLink();
    QTest::newRow("reality, defaults, built-in bypass list") << reality << VpnRoutingOptions{};
    QTest::newRow("reality, every option, built-in ad lists") << reality << everything;
    QTest::newRow("reality, strict, no bypass") << reality << strictNoBypass;
    QTest::newRow("reality over grpc")
        << QStringLiteral("vless://u@203.0.113.9:443?security=reality&type=grpc&pbk=%1&sid=01")
               .arg(kTestPublicKey)
        << everything;
    // The link asks for a flow and a websocket transport together, and the builder has to turn
    // that pair into something the engine accepts.
    QTest::newRow("tls over websocket with the link's vision flow")
        << QStringLiteral("vless://u@h.example.com:443?security=tls&type=ws&flow=xtls-rprx-vision"
                          "&sni=cdn.example.com&fp=firefox")
        << VpnRoutingOptions{};
    // The brackets separate the IPv6 address from the port: the host is 2001:db8::2 and the port
    // 8443.
    QTest::newRow("tls over httpupgrade")
        << QStringLiteral("vless://u@[2001:db8::2]:8443?security=tls&type=httpupgrade")
        << everything;
    QTest::newRow("no security, plain tcp")
        << QStringLiteral("vless://u@198.51.100.4:80?type=tcp") << VpnRoutingOptions{};
  }
  void builderOutputs() {
    QFETCH(QString, link);
    QFETCH(VpnRoutingOptions, options);
    // The control port comes from freePort(), so the result doesn't hang on the default port being
    // available.
    BuildSettings settings = BuildSettings::defaults();
    settings.controlAddress = QStringLiteral("127.0.0.1:%1").arg(freePort());
    const auto config = SingBoxConfigBuilder::build(link, QStringLiteral("lvpn321"), options,
                                                    std::nullopt, std::nullopt, settings);
    // An empty result means nothing was built from the link, and it must be caught before the
    // value is dereferenced.
    QVERIFY(config);
    const CheckResult r = checkText(SingBoxConfigBuilder::encode(*config));
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
  }

  // Guards the other tests: if the engine accepted everything, they would pass whatever the
  // builder wrote. The first outbound of a built configuration gets one bad transport object, and
  // the exit code must then differ from 0.
  void theCheckIsStrict() {
    // Plain TCP must be written without a transport object; the engine refuses "tcp" there.
    auto config = SingBoxConfigBuilder::build(testLink(), QStringLiteral("lvpn1"), {}, std::nullopt,
                                              std::nullopt, BuildSettings::defaults());
    QVERIFY(config);
    (*config)["outbounds"][0]["transport"] = Json{{"type", "tcp"}};
    const CheckResult r = checkText(SingBoxConfigBuilder::encode(*config));
    QVERIFY2(r.exitCode != 0, qPrintable(r.output));
  }
};

QTEST_GUILESS_MAIN(TestVpnConfigAccepted)
#include "tst_vpn_config_accepted.moc"
