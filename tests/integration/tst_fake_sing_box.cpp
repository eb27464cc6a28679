// The stand-in sing-box as a real child process: strict configuration check, start line,
// control interface totals, termination, and the behaviour knobs.
#include "support/free_port.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using lirano::test::freePort;

// The file is read anew on each call, so a test can alter its copy without touching the next
// one's. An unreadable file or text that is not a JSON object gives an empty object, which
// initTestCase turns into a failure.
QJsonObject fullConfig() {
  QFile file(qEnvironmentVariable("LIRANO_SOURCE_DIR") +
             "/tests/integration/data/fake_sing_box/config_full.json");
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// Replaces the value at a path like "outbounds/0/tls/reality/public_key" (missing objects are
// created; a null value removes the member).
void setAt(QJsonObject &root, const QString &path, const QJsonValue &value) {
  // Qt's JSON containers hold values, so a nested change has to be rebuilt from the inside out:
  // each level copies its node, replaces one member and returns the copy for the level above to
  // store. For "outbounds/0/flow" the calls go object, array, object, and the results travel back
  // the same way.
  std::function<QJsonValue(QJsonValue, QStringList)> set = [&](QJsonValue node,
                                                               QStringList parts) -> QJsonValue {
    // The list cannot be empty here: split gives at least one part, and the recursion below runs
    // only while parts remain.
    const QString head = parts.takeFirst();
    bool isIndex = false;
    const int index = head.toInt(&isIndex);
    if (isIndex) {
      QJsonArray a = node.toArray();
      // Elements are replaced, not appended, so the index must already exist in the array. A null
      // value is stored as null here; removal applies to object members only.
      a[index] = parts.isEmpty() ? value : set(a[index], parts);
      return a;
    }
    // A missing member arrives as an undefined value, and toObject turns that into an empty
    // object. This is how absent parents come into being.
    QJsonObject o = node.toObject();
    if (parts.isEmpty() && value.isNull())
      o.remove(head);
    else
      o[head] = parts.isEmpty() ? value : set(o.value(head), parts);
    return o;
  };
  root = set(root, path.split('/')).toObject();
}

// One child process with its own directory, configuration and control port. Output reaches err
// only while the event loop runs, so the waits below go through qWaitFor. The directory is
// declared before the process and is therefore removed after it.
struct Engine {
  QTemporaryDir dir;
  QProcess process;
  QByteArray err;
  quint16 port = 0;

  // controlPort 0: a free port; editText changes the written file (comments etc.).
  explicit Engine(QJsonObject config, const QStringList &env = {}, quint16 controlPort = 0,
                  const std::function<QByteArray(QByteArray)> &editText = {}) {
    port = controlPort ? controlPort : freePort();
    // This is written after the caller's changes and replaces any control address they hold, so
    // the child listens exactly where connections() will ask.
    setAt(config, "experimental/clash_api/external_controller",
          QStringLiteral("127.0.0.1:%1").arg(port));
    QFile file(dir.filePath("sing-box-config.json"));
    file.open(QIODevice::WriteOnly);
    const QByteArray text = QJsonDocument(config).toJson(QJsonDocument::Indented);
    file.write(editText ? editText(text) : text);
    // Closing flushes the text to disk; the child must find the whole file when it starts.
    file.close();
    auto environment = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first equals sign only: "LIRANO_FAKE_SING_BOX_EXIT_CODE=3" gives
    // the name before the sign and the value "3", and a value may itself contain more equals
    // signs.
    for (const QString &kv : env)
      environment.insert(kv.section('=', 0, 0), kv.section('=', 1));
    process.setProcessEnvironment(environment);
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this] { err += process.readAllStandardError(); });
    process.start(qEnvironmentVariable("LIRANO_TEST_FAKE_SING_BOX"),
                  {"run", "-c", file.fileName()});
  }
  // Kill is used because a child started with the ignore-termination knob would outlive a polite
  // request. The wait lets the process end before the QProcess and its directory are destroyed.
  ~Engine() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  bool waitStarted() {
    return QTest::qWaitFor([this] { return err.contains("sing-box started ("); }, 10000);
  }
  // A program that could not be launched is also NotRunning, so this alone does not prove that the
  // child ran; the tests check the exit code or the start line as well.
  bool waitFinished() {
    return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 10000);
  }
  // GET /connections; an empty object when nothing answers.
  QJsonObject connections() {
    QNetworkAccessManager nam;
    QNetworkReply *reply =
        nam.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/connections").arg(port))));
    // After a timeout or a refused connection the body does not parse, and the resulting null
    // document yields the empty object.
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000))
      reply->abort();
    const auto o = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return o;
  }
  // Used where no start line is expected. A refused request gives an object without totals, so the
  // question is repeated until the child listens or the time is up.
  bool controlAnswers() {
    return QTest::qWaitFor([this] { return connections().contains("uploadTotal"); }, 10000);
  }
};

} // namespace

class TestFakeSingBox : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void acceptsFullConfigurationAndServesTotals();
  void acceptsOtherBuilderShapes_data();
  void acceptsOtherBuilderShapes();
  void rejectsLikeSingBox_data();
  void rejectsLikeSingBox();
  void severalEnginesAtOnce();
  void startDelayAndNeverStart();
  void exitsWithCodeAfterDelay();
  void ignoresTerminationWhenAsked();
  void controlAddressRefused();
};

void TestFakeSingBox::initTestCase() {
  // A skip in initTestCase skips the whole class, not just this function.
  if (qEnvironmentVariable("LIRANO_TEST_FAKE_SING_BOX").isEmpty())
    QSKIP("fake-sing-box not built");
  // Without this check a missing data file would show up later as puzzling rejections by the
  // child.
  QVERIFY(!fullConfig().isEmpty());
}

void TestFakeSingBox::acceptsFullConfigurationAndServesTotals() {
  Engine engine(fullConfig());
  QVERIFY2(engine.waitStarted(), engine.err.constData());
  // sing-box 1.13's line on standard error, with the level word in ANSI colour.
  static const QRegularExpression startLine(
      "[+-]\\d{4} \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \x1b\\[36mINFO\x1b\\[0m sing-box "
      "started \\(\\d+\\.\\d+s\\)");
  QVERIFY2(startLine.match(QString::fromUtf8(engine.err)).hasMatch(), engine.err.constData());
  QVERIFY(engine.err.contains("inbound/tun[tun-in]: started at lvpn3"));

  const auto first = engine.connections();
  // QJsonValue keeps numbers as doubles, so isDouble below means "is a number", whole or not.
  QVERIFY(first.value("connections").isArray());
  QVERIFY(first.value("uploadTotal").isDouble());
  QVERIFY(first.value("downloadTotal").isDouble());
  QVERIFY(first.contains("memory"));
  // The comparisons below are strict, so the totals need time to grow between the two readings.
  QTest::qWait(40);
  const auto second = engine.connections();
  QVERIFY(second.value("downloadTotal").toDouble() > first.value("downloadTotal").toDouble());
  QVERIFY(second.value("uploadTotal").toDouble() > first.value("uploadTotal").toDouble());

#ifdef Q_OS_WIN
  // The stop request is a console control event there, sent by the process runner (the
  // supervisor's tests); a plain QProcess only sends WM_CLOSE, which a console program ignores.
  engine.process.kill();
  QVERIFY(engine.waitFinished());
  return;
#endif
  engine.process.terminate();
  QVERIFY(engine.waitFinished());
  // A process ended by the signal itself would report CrashExit. A normal exit with code 0 shows
  // that the child handled the request and shut down on its own.
  QCOMPARE(engine.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(engine.process.exitCode(), 0);
}

void TestFakeSingBox::acceptsOtherBuilderShapes_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QJsonValue>("value");
  // Shapes the configuration builder produces for other links and options.
  QTest::newRow("included processes, final direct") << "route/final" << QJsonValue("direct");
  QTest::newRow("grpc transport") << "outbounds/0/transport"
                                  << QJsonValue(QJsonObject{{"type", "grpc"}});
  // A default QJsonValue is null, so setAt removes the member instead of writing one.
  QTest::newRow("tls without reality") << "outbounds/0/tls/reality" << QJsonValue();
  QTest::newRow("no flow") << "outbounds/0/flow" << QJsonValue();
  QTest::newRow("ipv6 server") << "outbounds/0/server" << QJsonValue("2001:db8::1");
  QTest::newRow("single-string domain") << "dns/rules/0/domain" << QJsonValue("localhost");
}

void TestFakeSingBox::acceptsOtherBuilderShapes() {
  QFETCH(QString, path);
  QFETCH(QJsonValue, value);
  QJsonObject config = fullConfig();
  setAt(config, path, value);
  Engine engine(config);
  QVERIFY2(engine.waitStarted(), engine.err.constData());
}

// Each row spoils one place in the full configuration, and the message is a fragment expected on
// standard error. Paths use slashes for setAt, while the child reports them as in
// "inbounds[0].mtu".
void TestFakeSingBox::rejectsLikeSingBox_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QJsonValue>("value");
  QTest::addColumn<QString>("message");
  QTest::newRow("unknown root field")
      << "routing" << QJsonValue(QJsonObject()) << "unknown field \"routing\"";
  QTest::newRow("unknown nested field")
      << "outbounds/0/tls/reality/spider_x" << QJsonValue("/") << "unknown field \"spider_x\"";
  QTest::newRow("unknown rule field")
      << "route/rules/2/outbound_tag" << QJsonValue("direct") << "unknown field \"outbound_tag\"";
  QTest::newRow("string for int") << "inbounds/0/mtu" << QJsonValue("1500") << "inbounds[0].mtu";
  QTest::newRow("string for bool")
      << "inbounds/0/auto_route" << QJsonValue("true") << "inbounds[0].auto_route";
  // 443.5 is a valid JSON number but not an integer, so a check for "number" alone would let it
  // through.
  QTest::newRow("fraction for port")
      << "outbounds/0/server_port" << QJsonValue(443.5) << "outbounds[0].server_port";
  QTest::newRow("object for list") << "route/rules" << QJsonValue(QJsonObject()) << "route.rules";
  QTest::newRow("unknown outbound type")
      << "outbounds/2/type" << QJsonValue("blackhole") << "unknown outbound type: blackhole";
  QTest::newRow("dns outbound removed")
      << "outbounds/2/type" << QJsonValue("dns") << "dns outbound is deprecated";
  QTest::newRow("unknown stack") << "inbounds/0/stack" << QJsonValue("lwip") << "stack";
  QTest::newRow("bare ip as tun address")
      << "inbounds/0/address/0" << QJsonValue("172.19.0.1") << "inbounds[0].address[0]";
  QTest::newRow("unknown flow") << "outbounds/0/flow" << QJsonValue("xtls-rprx-direct") << "flow";
  QTest::newRow("empty reality key")
      << "outbounds/0/tls/reality/public_key" << QJsonValue("") << "public_key";
  // Reality stays in place and only uTLS is switched off, so the message concerns the combination.
  QTest::newRow("reality without utls")
      << "outbounds/0/tls/utls/enabled" << QJsonValue(false) << "uTLS is required";
  QTest::newRow("unknown final outbound")
      << "route/final" << QJsonValue("nowhere") << "default outbound not found: nowhere";
  QTest::newRow("unknown detour") << "dns/servers/0/detour" << QJsonValue("vpn") << "detour";
  QTest::newRow("tcp transport type")
      << "outbounds/0/transport" << QJsonValue(QJsonObject{{"type", "tcp"}})
      << "unknown transport type: tcp";
  QTest::newRow("legacy dns server")
      << "dns/servers/1" << QJsonValue(QJsonObject{{"tag", "dns-direct"}, {"address", "1.1.1.1"}})
      << "legacy DNS server";
  QTest::newRow("removed geosite") << "route/rules/5/geosite" << QJsonValue("ru") << "geosite";
}

void TestFakeSingBox::rejectsLikeSingBox() {
  QFETCH(QString, path);
  QFETCH(QJsonValue, value);
  QFETCH(QString, message);
  QJsonObject config = fullConfig();
  setAt(config, path, value);
  Engine engine(config);
  QVERIFY(engine.waitFinished());
  QCOMPARE(engine.process.exitCode(), 1);
  const QString err = QString::fromUtf8(engine.err);
  QVERIFY2(err.contains("FATAL") && err.contains(message), qPrintable(err));
  // The refusal must come before the start line; a child that started and then failed would not
  // pass.
  QVERIFY(!err.contains("sing-box started"));
}

void TestFakeSingBox::severalEnginesAtOnce() {
  Engine a(fullConfig());
  Engine b(fullConfig());
  QVERIFY(a.waitStarted());
  QVERIFY(b.waitStarted());
  // Different ports prove that the two answers below come from two separate children.
  QVERIFY(a.port != b.port);
  QVERIFY(a.connections().contains("downloadTotal"));
  QVERIFY(b.connections().contains("downloadTotal"));

  // Comments are allowed in the file, as sing-box allows them.
  Engine commented(fullConfig(), {}, 0, [](QByteArray text) {
    // The search text relies on the indented output, which puts a space after the colon. In
    // compact form nothing would match and the file would carry no comments.
    return text.replace("\"log\": {", "// written by the app\n\"log\": { /* level */");
  });
  QVERIFY2(commented.waitStarted(), commented.err.constData());
}

void TestFakeSingBox::startDelayAndNeverStart() {
  Engine never(fullConfig(), {"LIRANO_FAKE_SING_BOX_NEVER_START=1"});
  // An answer shows that the child is up, so the absent start line checked below is not just a
  // slow launch.
  QVERIFY(never.controlAnswers());
  // 60000 ms is far beyond the 10 seconds that controlAnswers may wait, so the start line cannot
  // appear before the checks.
  Engine late(fullConfig(), {"LIRANO_FAKE_SING_BOX_START_DELAY_MS=60000"});
  QVERIFY(late.controlAnswers());
  QVERIFY(!never.err.contains("sing-box started"));
  QVERIFY(!late.err.contains("sing-box started"));
  QVERIFY(late.err.contains("clash-api: restful api listening"));
  Engine soon(fullConfig(), {"LIRANO_FAKE_SING_BOX_START_DELAY_MS=50"});
  QVERIFY(soon.waitStarted());
}

void TestFakeSingBox::exitsWithCodeAfterDelay() {
  // Code 3 differs from both 0 for a requested stop and 1 for a rejected configuration, so the
  // exit can only come from the knob.
  Engine engine(fullConfig(),
                {"LIRANO_FAKE_SING_BOX_EXIT_AFTER_MS=100", "LIRANO_FAKE_SING_BOX_EXIT_CODE=3"});
  QVERIFY(engine.waitFinished());
  QCOMPARE(engine.process.exitCode(), 3);
  QVERIFY(engine.err.contains("sing-box started"));
}

void TestFakeSingBox::ignoresTerminationWhenAsked() {
#ifdef Q_OS_WIN
  QSKIP("termination requests on Windows are console control events");
#endif
  Engine engine(fullConfig(), {"LIRANO_FAKE_SING_BOX_IGNORE_TERM=1"});
  QVERIFY(engine.waitStarted());
  engine.process.terminate();
  // Here the timeout is the expected result: the child must still be running 300 ms after the
  // request, and the next line shows that it still serves.
  QVERIFY(!engine.process.waitForFinished(300));
  QVERIFY(engine.connections().contains("uploadTotal"));
  engine.process.kill();
  QVERIFY(engine.waitFinished());
}

void TestFakeSingBox::controlAddressRefused() {
  Engine refused(fullConfig(), {"LIRANO_FAKE_SING_BOX_REFUSE_BIND=1"});
  QVERIFY(refused.waitFinished());
  QCOMPARE(refused.process.exitCode(), 1);
  QVERIFY(refused.err.contains("bind"));

  // A control address already taken by someone else fails the same way.
  QTcpServer occupant;
  QVERIFY(occupant.listen(QHostAddress::LocalHost, 0));
  // Passing the occupied port keeps Engine from choosing a free one. The occupant must go on
  // listening until this child has exited.
  Engine busy(fullConfig(), {}, occupant.serverPort());
  QVERIFY(busy.waitFinished());
  QCOMPARE(busy.process.exitCode(), 1);
  QVERIFY(busy.err.contains("start clash-api"));
}

QTEST_GUILESS_MAIN(TestFakeSingBox)
#include "tst_fake_sing_box.moc"
