// The support report: from a filled store and a real sing-box configuration, no secret reaches
// the archive; what support needs does.
#include "core/storage/pref_keys.h"
#include "core/util/json.h"
#include "core/vpn/singbox_config.h"
#include "features/desktop/desktop_keys.h"
#include "features/desktop/diagnostics_notifier.h"
#include "features/desktop/diagnostics_report.h"
#include "support/check.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace lirano;

namespace {

// Each value is distinct, so a hit in the archive tells which secret leaked. The fallback link has
// its own uuid, which separates a leak of the fallback key from one of the main key.
const QString kUuid = QStringLiteral("0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b");
const QString kPublicKey = QStringLiteral("Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU");
const QString kShortId = QStringLiteral("ab12cd34");
const QString kAccess = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.access-token-value.sig");
const QString kRefresh = QStringLiteral("refresh-token-7f3a9c1e5b");
const QString kFallbackUuid = QStringLiteral("9a9a9a9a-1111-2222-3333-444455556666");

// Only the uuid differs between the links made here; the public key and short id are shared. The
// three-argument arg() fills %1 to %3 in one pass, so a percent sign inside a value would not be
// expanded again.
QString link(const QString &uuid) {
  return QStringLiteral("vless://%1@127.0.0.1:443?security=reality&sni=www.example.com&fp=chrome&"
                        "pbk=%2&sid=%3&type=tcp#Main")
      .arg(uuid, kPublicKey, kShortId);
}

// The folder is made first because QFile::open does not create directories. Append mode creates a
// missing file and keeps earlier lines, which lets a test add to the logs that fill() has written.
[[nodiscard]] bool append(const QString &file, const QByteArray &text) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile f(file);
  VERIFY_OR_FALSE(f.open(QIODevice::Append));
  f.write(text);
  return true;
}

// Every file of the archive, by name.
QMap<QString, QByteArray> unpack(const QString &zip) {
  // QMap sorts by name, so keys() does not depend on the order of entries in the archive. If unzip
  // fails, the map stays empty and the comparison of names fails, before the search for secrets
  // could pass on nothing.
  QMap<QString, QByteArray> files;
  const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
  QProcess list;
  // -Z1 prints bare names, one per line: "about.txt\nvpn_debug.log\n" gives two names, the empty
  // piece after the last newline being skipped.
  list.start(unzip, {QStringLiteral("-Z1"), zip});
  list.waitForFinished(20000);
  for (const QString &name :
       QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
    QProcess one;
    // -p writes the bytes of the entry to standard output without headers, so they can be searched
    // and parsed as they are.
    one.start(unzip, {QStringLiteral("-p"), zip, name});
    one.waitForFinished(20000);
    files[name] = one.readAllStandardOutput();
  }
  return files;
}

} // namespace

class TestDiagnosticsReport : public QObject {
  Q_OBJECT

  // A computer that has seen everything: tokens, a cached key, a main key kept for the switch
  // back, a fallback key, copies for the native host, a configuration written for sing-box and
  // logs where a careless line let a link and a token through.
  [[nodiscard]] bool fill(test::TestEnv &env) {
    VERIFY_OR_FALSE(test::runTask(env.secure->saveTokens(kAccess, kRefresh)));
    VERIFY_OR_FALSE(test::runTask(env.secure->saveKeyCache(
        Json{{"id", 5}, {"connection_key", toStd(link(kUuid))}, {"region_code", "nl"}})));
    VERIFY_OR_FALSE(
        test::runTask(env.secure->writeEntry(keys::windowsMainConnectionKey, link(kUuid))));
    // From here on the values go to the ordinary store, not the secure one. The fallback link and
    // both tokens lie there as well, so scrubbing has to know secrets from both places.
    env.store->setString(keys::fallbackConnectionKey, link(kFallbackUuid));
    env.store->setString(keys::authTokenForNative, kAccess);
    env.store->setString(keys::refreshTokenForNative, kRefresh);
    env.store->setString(keys::selectedRegion, QStringLiteral("nl"));
    env.store->setStringList(keys::bypassDomains, {QStringLiteral("example.ru")});
    env.store->setBool(keys::connectOnStart, true);

    // Built from the main link, so the uuid, public key and short id stand in the configuration
    // under their real field names. The name lvpn42 is looked for later, to show that masking
    // leaves other values alone.
    const auto config =
        SingBoxConfigBuilder::build(link(kUuid), QStringLiteral("lvpn42"), VpnRoutingOptions{},
                                    std::nullopt, std::nullopt, env.settings);
    VERIFY_OR_FALSE(config);
    QFile f(env.paths.appDataDir + QStringLiteral("/sing-box-config.json"));
    VERIFY_OR_FALSE(f.open(QIODevice::WriteOnly));
    f.write(SingBoxConfigBuilder::encodeUtf8(*config));
    f.close();

    // Each log mixes harmless lines with leaking ones. The harmless ones must come through, so a
    // report that simply dropped the logs would fail too.
    VERIFY_OR_FALSE(
        append(env.paths.debugLogFile(), "2026-03-01 09:05:07.042: AUTH: refreshed\n"
                                         "2026-03-01 09:05:08.001: leaked Authorization: Bearer " +
                                             kAccess.toUtf8() + "\n"));
    VERIFY_OR_FALSE(append(env.paths.healthLogFile(),
                           "2026-03-01 09:05:09.000: CONNECT: key=12, isOnFallback=false\n"
                           "2026-03-01 09:05:09.500: oops " +
                               link(kFallbackUuid).toUtf8() +
                               "\n"
                               "2026-03-01 09:05:10.000: refresh " +
                               kRefresh.toUtf8() + "\n"));
    return true;
  }

  static QStringList secrets() {
    return {
        kUuid, kPublicKey, kShortId, kAccess, kRefresh, kFallbackUuid, QStringLiteral("vless://")};
  }

private slots:
  // A skip in initTestCase skips every test of the class, including those that never unpack an
  // archive.
  void initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
      QSKIP("unzip is not installed");
  }

  void noSecretSurvivesIntoTheReport() {
    test::TestEnv env;
    QVERIFY(fill(env));
    QTemporaryDir out;
    // The environment and the output folder are declared before the notifier, so they outlive it;
    // it is handed the store, the secure storage and the clock by dereference.
    DiagnosticsNotifier notifier(
        DiagnosticsDeps{env.paths, *env.store, *env.secure, env.clock, QStringLiteral("1.2.3"),
                        QStringLiteral("Windows 11 (x86_64)"), out.path(), [] {
                          // Pairs given by this callback must appear in about.txt as "name =
                          // value", next to the settings read from the store.
                          return QList<QPair<QString, QString>>{
                              {QStringLiteral("launch_at_login"), QStringLiteral("да")}};
                        }});
    const auto saved = test::runTask(notifier.saveReport(), &env.clock);
    QVERIFY(saved);
    QVERIFY(saved->startsWith(out.path() + "/lirano-vpn-report-"));
    QVERIFY(notifier.state().message->startsWith(QStringLiteral("Отчёт сохранён: ")));

    const auto files = unpack(*saved);
    // The exact list also rules out an extra file that might carry something unscrubbed.
    QCOMPARE(files.keys(),
             (QStringList{"about.txt", "sing-box-config.json", "vpn_debug.log", "vpn_health.log"}));
    // Four files times seven secrets make 28 searches, done on raw bytes so that no decoding can
    // hide a match.
    for (auto it = files.begin(); it != files.end(); ++it)
      for (const QString &secret : secrets())
        QVERIFY2(!it.value().contains(secret.toUtf8()),
                 qPrintable(it.key() + QStringLiteral(" holds ") + secret));

    // What support needs is still there.
    const QString about = QString::fromUtf8(files["about.txt"]);
    QVERIFY(about.contains(QStringLiteral("ЛираноVPN 1.2.3")));
    QVERIFY(about.contains(QStringLiteral("ОС: Windows 11 (x86_64)")));
    // The settings written by fill() come out under their stored names, with true printed as "да".
    QVERIFY(about.contains(QStringLiteral("bypass_domains = example.ru")));
    QVERIFY(about.contains(QStringLiteral("connect_on_start = да")));
    QVERIFY(about.contains(QStringLiteral("launch_at_login = да")));
    QVERIFY(files["vpn_debug.log"].contains("AUTH: refreshed"));
    QVERIFY(files["vpn_health.log"].contains("CONNECT: key=12"));
    // Masking must leave valid JSON behind, not just text with pieces cut out.
    const auto config = parseJson(files["sing-box-config.json"]);
    QVERIFY(config);
    const QString text = QString::fromUtf8(files["sing-box-config.json"]);
    QVERIFY(text.contains(QStringLiteral("\"uuid\": \"***\"")));
    QVERIFY(text.contains(QStringLiteral("\"public_key\": \"***\"")));
    QVERIFY(text.contains(QStringLiteral("\"lvpn42\""))); // the rest stays readable
  }

  void thePageShowsScrubbedTails() {
    test::TestEnv env;
    QVERIFY(fill(env));
    // With the two lines from fill() the log holds 102 lines, more than the tail is expected to
    // keep, so the cut is really exercised.
    for (int i = 0; i < 100; ++i)
      QVERIFY(append(env.paths.debugLogFile(), "line " + QByteArray::number(i) + "\n"));
    QTemporaryDir out;
    DiagnosticsNotifier notifier(DiagnosticsDeps{env.paths,
                                                 *env.store,
                                                 *env.secure,
                                                 env.clock,
                                                 QStringLiteral("1.2.3"),
                                                 QStringLiteral("x"),
                                                 out.path(),
                                                 {}});
    test::runTask(notifier.refresh(), &env.clock);
    const QStringList lines = notifier.state().debugTail.split(u'\n');
    QCOMPARE(lines.size(), DiagnosticsNotifier::kTailLines);
    // This also shows that the tail does not end in a newline: otherwise the last piece of the
    // split would be empty.
    QCOMPARE(lines.last(), QStringLiteral("line 99"));
    for (const QString &secret : secrets())
      QVERIFY(!notifier.state().healthTail.contains(secret));
    // The stored fallback link goes whole; a link this computer does not know, by its pattern.
    QVERIFY(notifier.state().healthTail.contains(QStringLiteral("oops ***")));
    // The list of known secrets is empty, so only the pattern works here. The match runs from the
    // scheme to the next space: "abc@h:1?pbk=k" becomes "***", while "x " and " y" stay.
    QCOMPARE(diagnostics::scrubText(QStringLiteral("x vless://abc@h:1?pbk=k y"), {}),
             QStringLiteral("x vless://*** y"));
  }

  void missingLogsAndAnUnwritableFolder() {
    test::TestEnv env;
    DiagnosticsNotifier notifier(DiagnosticsDeps{env.paths,
                                                 *env.store,
                                                 *env.secure,
                                                 env.clock,
                                                 QStringLiteral("1.2.3"),
                                                 QStringLiteral("x"),
                                                 QStringLiteral("/proc/no-such-folder"),
                                                 {}});
    test::runTask(notifier.refresh(), &env.clock);
    QCOMPARE(notifier.state().debugTail, DiagnosticsNotifier::emptyLog);
    QCOMPARE(test::runTask(notifier.saveReport(), &env.clock), std::nullopt);
    QVERIFY(notifier.state().message->startsWith(QStringLiteral("Не удалось сохранить отчёт")));
    // The flag has to drop on the failing path as well, or the page would look busy for good.
    QVERIFY(!notifier.state().saving);
  }

  void maskConfigCoversKeyLikeFields() {
    // The sample puts key-like fields at different depths: directly in the outbound, two objects
    // further down, and as an array of strings.
    const Json in = Json::parse(R"({"outbounds": [{"uuid": "u", "password": "p",
      "tls": {"reality": {"public_key": "k", "short_id": "s"}}, "private_key": "pk",
      "pre_shared_key": "psk", "server": "1.2.3.4", "short_ids": ["a", "b"]}]})");
    const Json out = diagnostics::maskConfig(in);
    const Json &o = out["outbounds"][0];
    QVERIFY(o["uuid"] == Json("***"));
    QVERIFY(o["password"] == Json("***"));
    QVERIFY(o["tls"]["reality"]["public_key"] == Json("***"));
    QVERIFY(o["tls"]["reality"]["short_id"] == Json("***"));
    QVERIFY(o["private_key"] == Json("***"));
    QVERIFY(o["pre_shared_key"] == Json("***"));
    // An array is masked element by element and keeps its length: two ids give two "***", so
    // support still sees how many there were.
    QVERIFY(o["short_ids"] == Json::parse(R"(["***", "***"])"));
    // Masking goes by field name, and a server address is not among the masked ones.
    QVERIFY(o["server"] == Json("1.2.3.4"));
  }
};

// Runs on QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDiagnosticsReport)
#include "tst_diagnostics_report.moc"
