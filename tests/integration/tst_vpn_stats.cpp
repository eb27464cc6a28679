// Traffic statistics from the stand-in engine's control interface, and the text forms of
// VpnStats.

#include "core/vpn/vpn_state.h"
#include "support/kill_process.h"
#include "vpn_world.h"

using namespace lirano;
using namespace lirano::test;

class TestVpnStats : public QObject {
  Q_OBJECT
private slots:
  void formatBytes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0 B";
    QTest::newRow("below a kilobyte") << qint64(1023) << "1023 B";
    QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
    QTest::newRow("rounded, not cut") << qint64(1536) << "1.5 KB";
    // The unit is chosen from the byte count before rounding: 1048575 is below 1048576, so it
    // stays in KB, and 1023.999 then rounds to 1024.0.
    QTest::newRow("just below a megabyte") << qint64(1048575) << "1024.0 KB";
    QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
    QTest::newRow("just below a gigabyte") << qint64(1073741823) << "1024.0 MB";
    // Gigabytes carry two decimals, the smaller units one.
    QTest::newRow("one gigabyte") << qint64(1073741824) << "1.00 GB";
    // The qint64 factor keeps the product in 64 bits; 5 * 1073741824 does not fit a 32-bit int.
    // The added 536870912 is half a gigabyte, hence 5.50.
    QTest::newRow("many gigabytes") << qint64(5) * 1073741824 + 536870912 << "5.50 GB";
  }
  void formatBytes() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    VpnStats stats;
    stats.tx = bytes;
    stats.rx = bytes;
    QCOMPARE(stats.uploadFormatted(), text);
    QCOMPARE(stats.downloadFormatted(), text);
  }

  void timeFormatted_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("59 s") << qint64(59) << "00:00:59";
    QTest::newRow("one hour") << qint64(3600) << "01:00:00";
    QTest::newRow("3723 s") << qint64(3723) << "01:02:03";
    // Hours do not wrap into days: 360000 / 3600 = 100, so the field grows to three digits.
    QTest::newRow("100 hours") << qint64(360000) << "100:00:00";
  }
  void timeFormatted() {
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    VpnStats stats;
    // The extra 999 ms must be dropped, not rounded up: the "59 s" row formats 59.999 s and still
    // expects 00:00:59.
    stats.duration = std::chrono::seconds(seconds) + Millis(999);
    QCOMPARE(stats.timeFormatted(), text);
  }

  void uploadAndDownloadTexts() {
    // The fields are upload, download, duration; different amounts make a swap of the two
    // directions show.
    const VpnStats stats{2048, 3 * 1048576, Millis(0)};
    QCOMPARE(stats.uploadFormatted(), "2.0 KB");
    QCOMPARE(stats.downloadFormatted(), "3.0 MB");
    QCOMPARE(VpnStats(), (VpnStats{0, 0, Millis(0)}));
  }

  void totalsFromTheControlInterface() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
    EngineFixture f;
    QVERIFY(f.installEngine());

    // Before any start: no traffic, no duration.
    QCOMPARE(runTask(f.client->getTrafficStats(), &f.env.clock), TrafficStats{});

    // The connection begins somewhere inside start(), so two clock readings bracket it. If they
    // were 0 and 200 and the clock later stood at 5200, connectedMs would have to lie between 5000
    // and 5200.
    const qint64 before = f.env.clock.monotonicMs();
    f.start();
    const qint64 after = f.env.clock.monotonicMs();
    QVERIFY(f.waitForControlInterface());
    pump(100); // the stand-in's totals grow with its real uptime
    f.env.clock.advance(Millis(5000));
    const TrafficStats stats = runTask(f.client->getTrafficStats(), &f.env.clock);
    const qint64 now = f.env.clock.monotonicMs();
    QVERIFY(stats.rx > 0);
    QVERIFY(stats.tx > 0 && stats.tx < stats.rx);
    QVERIFY(stats.connectedMs >= now - after && stats.connectedMs <= now - before);

    f.stop();
    const TrafficStats stopped = runTask(f.client->getTrafficStats(), &f.env.clock);
    QCOMPARE(stopped.connectedMs, 0);
  }

  void unansweringControlInterfaceGivesZeroTraffic() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
    EngineFixture f;
    QVERIFY(f.installEngine());
    f.start();
    const qint64 launched = f.env.clock.monotonicMs();
    f.env.clock.advance(Millis(7000));

    // Frozen: its socket still accepts connections but nothing answers.
    QVERIFY(f.waitForControlInterface());
    const qint64 pid = *f.service->pid();
    QVERIFY(freezeProcess(pid, true));
    std::optional<TrafficStats> result;
    auto read = [&]() -> QCoro::Task<> { result = co_await f.client->getTrafficStats(); };
    auto task = read();
    pump(300);
    // Neither the connection allowance (1 s) nor the answer allowance (2 s) has passed yet; the
    // request may or may not be on the wire by now, so the check only brackets the limits.
    f.env.clock.advance(Millis(999));
    pump(50);
    QVERIFY(!result);
    f.env.clock.advance(Millis(2001));
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    QVERIFY(freezeProcess(pid, false));

    QCOMPARE(result->tx, 0);
    QCOMPARE(result->rx, 0);
    // Measured when the reading began, not when it gave up.
    QCOMPARE(result->connectedMs, f.env.clock.monotonicMs() - 3000 - launched);
    f.stop();
  }

  void controlInterfaceAnswers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("tx");
    QTest::addColumn<qint64>("rx");
    QTest::newRow("integers") << QByteArray(R"({"uploadTotal": 12, "downloadTotal": 34})")
                              << qint64(12) << qint64(34);
    QTest::newRow("fractions are cut")
        << QByteArray(R"({"uploadTotal": 1.9, "downloadTotal": 2.5e3})") << qint64(1)
        << qint64(2500);
    QTest::newRow("absent totals are zero")
        << QByteArray(R"({"connections": []})") << qint64(0) << qint64(0);
    // One bad total discards the whole answer: the valid 5 for the download is reported as 0 too.
    QTest::newRow("a total of the wrong type")
        << QByteArray(R"({"uploadTotal": "12", "downloadTotal": 5})") << qint64(0) << qint64(0);
    QTest::newRow("not an object") << QByteArray("[1, 2]") << qint64(0) << qint64(0);
    QTest::newRow("not JSON") << QByteArray("<html>") << qint64(0) << qint64(0);
  }
  void controlInterfaceAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(qint64, tx);
    QFETCH(qint64, rx);
    // A loopback server in the control interface's place.
    QTcpServer server;
    // Port 0 lets the system pick a free port, which is read back for controlAddress below.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      QTcpSocket *socket = server.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, body] {
        // The request is dropped unparsed; whatever arrives gets the scripted body.
        socket->readAll();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the pending bytes are written, so the body is not cut short.
        socket->disconnectFromHost();
      });
    });
    TestEnv env;
    BuildSettings settings = BuildSettings::defaults();
    settings.controlAddress = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    // This service is never started, so the totals come from the address alone and connectedMs
    // stays 0.
    VpnServiceWindows service(env.clock, *env.system, *env.store, env.paths, settings);
    const TrafficStats stats = runTask(service.getTrafficStats(), &env.clock);
    QCOMPARE(stats.tx, tx);
    QCOMPARE(stats.rx, rx);
    QCOMPARE(stats.connectedMs, 0);
  }
};

QTEST_GUILESS_MAIN(TestVpnStats)
#include "tst_vpn_stats.moc"
