// The desktop platform seam: autostart commands and entry, the control channel's names, the
// start-up rules, the wake-up/network restart timing and the report's zip archive.
#include "core/async/virtual_clock.h"
#include "core/platform/autostart.h"
#include "core/platform/instance_channel.h"
#include "core/platform/power_events.h"
#include "core/util/zip_writer.h"
#include "features/desktop/desktop_rules.h"
#include "features/home/resume_watcher.h"
#include "support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;

namespace {

const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kExe = QStringLiteral("C:\\Program Files\\LiranoVPN\\lirano-vpn.exe");

ProcessResult exited(int code) {
  ProcessResult r;
  r.started = true;
  r.exitCode = code;
  return r;
}

} // namespace

class TestDesktopPlatform : public QObject {
  Q_OBJECT

private slots:
  // ---- Windows: the per-user Run key through reg ----

  void windowsAutostartRunsRegWithExactArguments() {
    RecordingProcessRunner runner;
    runner.setResult(QStringLiteral("reg"), exited(0));
    WindowsAutostart autostart(runner, kExe);
    QVERIFY(test::runTask(autostart.setEnabled(true)));
    QVERIFY(test::runTask(autostart.setEnabled(false)));
    QCOMPARE(test::runTask(autostart.isEnabled()), std::optional<bool>(true));
    QCOMPARE(runner.calls.size(), size_t(3));
    QCOMPARE(runner.calls[0].program, QStringLiteral("reg"));
    QCOMPARE(runner.calls[0].arguments,
             (QStringList{"add", kRunKey, "/v", "LiranoVPN", "/t", "REG_SZ", "/d",
                          "\"" + kExe + "\" --autostart", "/f"}));
    QCOMPARE(runner.calls[1].arguments, (QStringList{"delete", kRunKey, "/v", "LiranoVPN", "/f"}));
    QCOMPARE(runner.calls[2].arguments, (QStringList{"query", kRunKey, "/v", "LiranoVPN"}));
  }

  void windowsAutostartFailuresAndAbsentValue() {
    RecordingProcessRunner runner;
    WindowsAutostart autostart(runner, kExe);
    // reg could not run at all: unknown, and a change fails.
    runner.setResult(QStringLiteral("reg"), ProcessResult{});
    QCOMPARE(test::runTask(autostart.isEnabled()), std::nullopt);
    QVERIFY(!test::runTask(autostart.setEnabled(true)));
    // reg answers 1: the value is not there. Removing an absent value still ends "off".
    runner.setResult(QStringLiteral("reg"), exited(1));
    QCOMPARE(test::runTask(autostart.isEnabled()), std::optional<bool>(false));
    QVERIFY(test::runTask(autostart.setEnabled(false)));
    QVERIFY(!test::runTask(autostart.setEnabled(true)));
  }

  // ---- elsewhere: an XDG autostart entry ----

  void xdgAutostartWritesAndRemovesTheEntry() {
    QTemporaryDir config;
    XdgAutostart autostart(QStringLiteral("/opt/Lirano VPN/bin/lirano-vpn"), config.path());
    QCOMPARE(autostart.entryFile(), config.path() + "/autostart/lirano-vpn.desktop");
    QCOMPARE(test::runTask(autostart.isEnabled()), std::optional<bool>(false));
    QVERIFY(test::runTask(autostart.setEnabled(true)));
    QCOMPARE(test::runTask(autostart.isEnabled()), std::optional<bool>(true));
    QFile f(autostart.entryFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    f.close(); // Windows removes no open file
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("\nType=Application\n"));
    QVERIFY(text.contains("\nExec=\"/opt/Lirano VPN/bin/lirano-vpn\" --autostart\n"));
    QVERIFY(test::runTask(autostart.setEnabled(false)));
    QVERIFY(!QFile::exists(autostart.entryFile()));
    QVERIFY(test::runTask(autostart.setEnabled(false))); // already gone: still off
  }

  void desktopExecQuoting_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("exec");
    // clang-format off
    QTest::newRow("plain") << "/usr/bin/lirano-vpn" << "/usr/bin/lirano-vpn";
    QTest::newRow("space") << "/a b/x" << "\"/a b/x\"";
    QTest::newRow("dollar") << "/a$b/x" << "\"/a\\\\$b/x\"";
    QTest::newRow("quote") << "/a\"b" << "\"/a\\\\\"b\"";
    QTest::newRow("backslash") << "/a\\b" << "\"/a\\\\\\\\b\"";
    QTest::newRow("percent") << "/a%b" << "/a%%b";
    // clang-format on
  }
  void desktopExecQuoting() {
    QFETCH(QString, argument);
    QFETCH(QString, exec);
    QCOMPARE(desktopExecArgument(argument), exec);
  }

  // ---- the control channel's names ----

  void channelNamesArePerUserAndPerDataFolder() {
    Paths a;
    a.appDataDir = QStringLiteral("C:/Users/ivan/AppData/Local/Lirano/LiranoVPN");
    Paths b;
    b.appDataDir = QStringLiteral("C:/Users/olga/AppData/Local/Lirano/LiranoVPN");
    const QString winA = instanceChannelName(a, OsKind::Windows);
    QVERIFY(winA.startsWith(QStringLiteral("LiranoVPN-")));
    QVERIFY(!winA.contains(u'/') && !winA.contains(u'\\'));
    QCOMPARE(instanceChannelName(a, OsKind::Windows), winA); // stable
    QVERIFY(instanceChannelName(b, OsKind::Windows) != winA);

    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString posix = instanceChannelName(a, OsKind::Posix);
    QVERIFY(posix.startsWith(runtime.path() + "/lirano-vpn-"));
    QVERIFY(posix.endsWith(".sock"));
    QVERIFY(posix.size() < 100); // sun_path holds 108 bytes
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(instanceChannelName(a, OsKind::Posix).startsWith(a.appDataDir + "/"));
    QCOMPARE(instanceLockFile(a), a.appDataDir + "/lirano-vpn.lock");
  }

  // ---- start-up rules ----

  void connectOnStartRule_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<bool>("keyCached");
    QTest::addColumn<bool>("connect");
    QTest::newRow("all") << true << true << true << true << true;
    QTest::newRow("off") << false << true << true << true << false;
    QTest::newRow("signed out") << true << false << true << true << false;
    QTest::newRow("not bound") << true << true << false << true << false;
    QTest::newRow("no key") << true << true << true << false << false;
  }
  void connectOnStartRule() {
    QFETCH(bool, enabled);
    QFETCH(bool, signedIn);
    QFETCH(bool, bound);
    QFETCH(bool, keyCached);
    QFETCH(bool, connect);
    QCOMPARE(desktop::shouldConnectOnStart(enabled, signedIn, bound, keyCached), connect);
  }

  void startHiddenRule() {
    QVERIFY(desktop::shouldStartHidden(true, true, true));
    QVERIFY(!desktop::shouldStartHidden(false, true, true)); // started by hand: always a window
    QVERIFY(!desktop::shouldStartHidden(true, false, true));
    QVERIFY(!desktop::shouldStartHidden(true, true, false)); // no tray to come back from
  }

  // ---- restart after a wake-up or a network change, in virtual time ----

  void resumeWatcherRestartsOnceAfterTheSettleTime() {
    VirtualClock clock;
    PowerEvents power;
    NetworkReachability network;
    bool wanted = true;
    int restarts = 0;
    ResumeWatcher watcher(
        clock, [&] { return wanted; }, [&] { ++restarts; });
    watcher.watch(&power, &network);

    // Wake-up with the network there: one restart, after the settle time.
    emit power.suspending();
    emit power.resumed();
    clock.advance(ResumeWatcher::kSettle - Millis(1));
    QCOMPARE(restarts, 0);
    clock.advance(Millis(1));
    QCOMPARE(restarts, 1);
    clock.advance(Millis(60000));
    QCOMPARE(restarts, 1);

    // Wake-up while the network is still away, then its return (twice reported): one restart,
    // counted from the return.
    network.setReachable(false);
    emit power.resumed();
    clock.advance(Millis(20000));
    QCOMPARE(restarts, 1);
    network.setReachable(true);
    clock.advance(Millis(2000));
    emit power.resumed();
    clock.advance(ResumeWatcher::kSettle);
    QCOMPARE(restarts, 2);

    // A loss and return while connected: one restart; a flap inside the settle time waits.
    network.setReachable(false);
    network.setReachable(true);
    clock.advance(Millis(3000));
    network.setReachable(false);
    clock.advance(Millis(10000));
    QCOMPARE(restarts, 2);
    network.setReachable(true);
    clock.advance(ResumeWatcher::kSettle);
    QCOMPARE(restarts, 3);
  }

  void resumeWatcherDoesNothingWhileDisconnected() {
    VirtualClock clock;
    NetworkReachability network;
    bool wanted = false;
    int restarts = 0;
    ResumeWatcher watcher(
        clock, [&] { return wanted; }, [&] { ++restarts; });
    watcher.watch(nullptr, &network);
    // A loss while disconnected is not remembered, even if the user connects before it returns.
    network.setReachable(false);
    wanted = true;
    network.setReachable(true);
    clock.advance(Millis(60000));
    QCOMPARE(restarts, 0);
    // A wake-up, then the user disconnects before the settle time ends.
    watcher.onResumed();
    wanted = false;
    clock.advance(Millis(60000));
    QCOMPARE(restarts, 0);
  }

  // ---- the report's archive ----

  void crc32KnownValue() {
    QCOMPARE(crc32(QByteArray("123456789")), 0xCBF43926u);
    QCOMPARE(crc32(QByteArray()), 0u);
  }

  void zipOpensWithUnzip() {
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty())
      QSKIP("unzip is not installed");
    QTemporaryDir dir;
    ZipWriter zip(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 8)));
    QByteArray big;
    for (int i = 0; i < 5000; ++i)
      big += "2026-03-01 09:05:07.042: строка журнала " + QByteArray::number(i) + "\n";
    zip.addFile(QStringLiteral("vpn_debug.log"), big);
    zip.addFile(QStringLiteral("пусто.txt"), QByteArray());
    QFile f(dir.filePath("r.zip"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray bytes = zip.finish();
    QVERIFY(bytes.size() < big.size() / 4); // compressed
    f.write(bytes);
    f.close();

    QProcess test;
    test.start(unzip, {"-t", f.fileName()});
    QVERIFY(test.waitForFinished(20000));
    QCOMPARE(test.exitCode(), 0);
    QProcess extract;
    extract.start(unzip, {"-p", f.fileName(), "vpn_debug.log"});
    QVERIFY(extract.waitForFinished(20000));
    QCOMPARE(extract.readAllStandardOutput(), big);
  }
};

QTEST_GUILESS_MAIN(TestDesktopPlatform)
#include "tst_desktop_platform.moc"
