/*
 * Checks the exact external commands that system actions turn into, how the output of those
 * commands is read back, and the device id and name built from it. Most tests put a
 * RecordingProcessRunner under a Windows or POSIX command object, set a ProcessResult by program
 * name where the answer matters, and drive the returned task to its result with runTask. Both
 * command variants can therefore be checked on one host. The last test runs real programs through
 * QtProcessRunner. Runners are built per test, so recorded calls don't mix; the process's current
 * directory is shared, and the test that changes it puts it back.
 */
#include "core/platform/system_commands.h"
#include "core/util/device_fingerprint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;
using test::runTask;

class TstPlatform : public QObject {
  Q_OBJECT
private slots:
  void regOutputParsing_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("guid");
    // clang-format off
    QTest::newRow("reg as printed")
        << QString::fromUtf8(test::regOutput("4c4c4544-0042-3510-8051-b7c04f4e3332"))
        << "4c4c4544-0042-3510-8051-b7c04f4e3332";
    // Tabs separate the fields as well as spaces do, and blanks and the line end around the value
    // are cut. The value need not look like a GUID.
    QTest::newRow("tabs and trailing blanks") << "\tMachineGuid\tREG_SZ\t  abc-def  \t\r\n"
                                              << "abc-def";
    QTest::newRow("no match") << "ERROR: The system was unable to find the key" << "";
    // The name and type are there but nothing follows, so the blanks and line end after REG_SZ
    // must not pass for a value.
    QTest::newRow("empty value") << "    MachineGuid    REG_SZ    \r\n" << "";
    // clang-format on
  }
  void regOutputParsing() {
    QFETCH(QString, output);
    QFETCH(QString, guid);
    // An absent result becomes a null QString, which compares equal to the empty strings in the
    // rows. The last two rows therefore accept either "no value" or an empty one.
    QCOMPARE(parseRegMachineGuid(output).value_or(QString()), guid);
  }

  void windowsCommandsHaveTheirExactArguments() {
    RecordingProcessRunner runner;
    WindowsSystemCommands sys(runner);
    runTask(sys.machineIdentity());
    runTask(sys.killAllSingBox());
    runTask(sys.forceKill(4242));
    runTask(sys.disableInterface("lvpn37"));
    runTask(sys.flushDestinationCache());
    runTask(sys.searchSingBox());
    // The whole list is compared, so an extra, missing or reordered command fails as well as a
    // changed argument.
    QCOMPARE(runner.lines(), (QStringList{
                                 "reg query HKLM\\SOFTWARE\\Microsoft\\Cryptography /v MachineGuid",
                                 "taskkill /IM sing-box.exe /F",
                                 "taskkill /PID 4242 /F",
                                 "netsh interface set interface lvpn37 admin=disable",
                                 "netsh interface ip delete destinationcache",
                                 "where sing-box",
                             }));
    QCOMPARE(sys.singBoxExecutable(), QString("sing-box.exe"));
  }

  void posixCommandsHaveTheirExactArguments() {
    RecordingProcessRunner runner;
    // Neither the machine id nor the search path is read by the calls below, so a missing file and
    // an empty path will do.
    PosixSystemCommands sys(runner, "/nonexistent/machine-id", QString());
    runTask(sys.killAllSingBox());
    runTask(sys.forceKill(4242));
    runTask(sys.disableInterface("lvpn37"));
    runTask(sys.flushDestinationCache());
    // With -x, pkill matches the whole process name, so a process whose name merely contains
    // sing-box is left alone. Stopping by name sends TERM, while forceKill sends KILL.
    QCOMPARE(runner.lines(), (QStringList{
                                 "pkill -TERM -x sing-box",
                                 "kill -KILL 4242",
                                 "ip link set lvpn37 down",
                                 "ip route flush cache",
                             }));
    QCOMPARE(sys.singBoxExecutable(), QString("sing-box"));
  }

  void whereTakesTheFirstLineOnlyOnSuccess() {
    RecordingProcessRunner runner;
    WindowsSystemCommands sys(runner);
    // The fields start with started, exit code, standard output and standard error. Two CRLF lines
    // go in, and the result must hold neither the second path nor a stray carriage return.
    ProcessResult found{true, 0, "C:\\tools\\sing-box.exe\r\nD:\\other\\sing-box.exe\r\n", {}, {}};
    runner.setResult("where", found);
    QCOMPARE(runTask(sys.searchSingBox()), std::optional<QString>("C:\\tools\\sing-box.exe"));
    runner.setResult("where", ProcessResult{true, 1, {}, "INFO: Could not find files", {}});
    QVERIFY(!runTask(sys.searchSingBox()));
    // A default ProcessResult stands for a program that could not be started, as opposed to one
    // that ran and returned 1.
    runner.setResult("where", ProcessResult{});
    QVERIFY(!runTask(sys.searchSingBox()));
  }

  // What "where" printed is run only when it is a full path outside the current directory.
  void whereResultMustBeFullAndElsewhere_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("trusted");
    // clang-format off
    QTest::newRow("drive path") << "C:\\tools\\sing-box.exe" << "D:\\work" << true;
    QTest::newRow("forward slashes") << "C:/tools/sing-box.exe" << "D:\\work" << true;
    QTest::newRow("network path") << "\\\\srv\\bin\\sing-box.exe" << "C:\\" << true;
    QTest::newRow("bare name") << "sing-box.exe" << "C:\\Windows" << false;
    QTest::newRow("relative folder") << "tools\\sing-box.exe" << "C:\\Windows" << false;
    // A drive letter without a slash after it still resolves against that drive's current
    // directory, so it does not make the path full.
    QTest::newRow("drive-relative") << "C:sing-box.exe" << "C:\\Windows" << false;
    // The folders differ in case and in the trailing backslash, yet name the same directory, so a
    // plain string comparison would miss the match.
    QTest::newRow("current directory, other case") << "C:\\Users\\u\\Downloads\\sing-box.exe"
                                                   << "c:\\users\\u\\downloads\\" << false;
    // A drive root keeps its slash: if the separator were cut from one side only, "C:" would be
    // compared with "C:\" and the match lost.
    QTest::newRow("drive root as current") << "C:\\sing-box.exe" << "C:\\" << false;
    QTest::newRow("below the current directory") << "C:\\Users\\u\\bin\\sing-box.exe"
                                                 << "C:\\Users\\u" << true;
    // clang-format on
  }
  void whereResultMustBeFullAndElsewhere() {
    QFETCH(QString, path);
    QFETCH(QString, current);
    QFETCH(bool, trusted);
    // The current directory is passed in as text, so the Windows rules can be checked on another
    // system.
    QCOMPARE(WindowsSystemCommands::isTrustedSearchResult(path, current), trusted);
  }

  void posixSearchesThePathForAnExecutable() {
#ifdef Q_OS_WIN
    // QSKIP leaves the function here. A Windows temporary path has a colon after its drive letter,
    // which would be split as a separator.
    QSKIP("a POSIX search path (':' separates its entries, execute bits)");
#endif
    QTemporaryDir a, b;
    // The first folder holds the right name without an execute bit, so the search must pass over
    // it and go on to the second.
    QFile notExec(a.filePath("sing-box"));
    QVERIFY(notExec.open(QIODevice::WriteOnly));
    notExec.close();
    QFile exec(b.filePath("sing-box"));
    QVERIFY(exec.open(QIODevice::WriteOnly));
    exec.close();
    exec.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    RecordingProcessRunner runner;
    PosixSystemCommands sys(runner, "/etc/machine-id", a.path() + ":" + b.path());
    QCOMPARE(runTask(sys.searchSingBox()), std::optional<QString>(exec.fileName()));
    // The search looks at the files itself and starts no helper program.
    QVERIFY(runner.calls.empty());

    // A relative entry is skipped: it would resolve against the current directory.
    const QString before = QDir::currentPath();
    // The current directory now holds an executable sing-box, so the "." entry would find it if
    // relative entries were not skipped.
    QVERIFY(QDir::setCurrent(b.path()));
    PosixSystemCommands relative(runner, "/etc/machine-id", QStringLiteral(".:bin"));
    const auto found = runTask(relative.searchSingBox());
    // Restored before the result is checked, because a failing QVERIFY returns at once and would
    // leave later tests in a removed folder.
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(!found);
  }

  void deviceFingerprint_data() {
    QTest::addColumn<int>("regCase"); // 0 guid, 1 no match, 2 cannot run
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("deviceName");
    // clang-format off
    QTest::newRow("known guid") << 0 << "112a083e6d8726515e36964f351f38cc" << "Windows DESKTOP-7";
    // When reg runs but gives no GUID, the fallback text is hashed and the host name kept. When
    // reg cannot run, as in the next row, the text is used unhashed and the name becomes "Windows
    // PC".
    QTest::newRow("no match hashes unknown-windows") << 1 << "82fb403af9fc4172486edff447866403"
                                                     << "Windows DESKTOP-7";
    QTest::newRow("reg cannot run") << 2 << "unknown-windows" << "Windows PC";
    // clang-format on
  }
  void deviceFingerprint() {
    QFETCH(int, regCase);
    QFETCH(QString, deviceId);
    QFETCH(QString, deviceName);
    RecordingProcessRunner runner;
    if (regCase == 0)
      runner.setResult("reg",
                       {true, 0, test::regOutput("4c4c4544-0042-3510-8051-b7c04f4e3332"), {}, {}});
    if (regCase == 1)
      runner.setResult("reg", {true, 1, "ERROR: not found", {}, {}});
    if (regCase == 2)
      runner.setResult("reg", ProcessResult{});
    WindowsSystemCommands sys(runner);
    DeviceFingerprint fp(sys, "DESKTOP-7");
    const DeviceInfo info = runTask(fp.getDeviceInfo());
    QCOMPARE(info.deviceId, deviceId);
    QCOMPARE(info.deviceName, deviceName);
    runTask(fp.getDeviceInfo());
    QCOMPARE(runner.calls.size(), size_t(2)); // computed afresh each time
  }

  void deviceFingerprintOnPosixUsesTheMachineId() {
    QTemporaryDir dir;
    QFile f(dir.filePath("machine-id"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The newline must be cut before hashing: the expected id below equals that of the "known
    // guid" row, so both platforms give the same id for the same machine value.
    f.write("4c4c4544-0042-3510-8051-b7c04f4e3332\n");
    f.close();
    RecordingProcessRunner runner;
    PosixSystemCommands sys(runner, f.fileName(), QString());
    const DeviceInfo info = runTask(DeviceFingerprint(sys, "box").getDeviceInfo());
    QCOMPARE(info.deviceId, QString("112a083e6d8726515e36964f351f38cc"));
    QCOMPARE(info.deviceName, sys.systemName() + " box");
    PosixSystemCommands missing(runner, dir.filePath("none"), QString());
    const DeviceInfo none = runTask(DeviceFingerprint(missing, "box").getDeviceInfo());
    // A missing id file acts like reg failing to start: the id stays unhashed. The system name
    // depends on the host, so it is asked for instead of written out.
    QCOMPARE(none.deviceId, "unknown-" + missing.systemName().toLower());
    QCOMPARE(none.deviceName, missing.systemName() + " PC");
  }

  void realRunnerCapturesOutputAndExitCode() {
    QtProcessRunner runner;
#ifdef Q_OS_WIN
    // There is no blank before each "&" because cmd's echo would print it and the exact comparison
    // below would fail.
    const auto r = runTask(runner.run("cmd", {"/c", "echo out& echo err>&2& exit 3"}));
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.stdOut, QByteArray("out\r\n"));
    QCOMPARE(r.stdErr, QByteArray("err\r\n"));
    const auto missing = runTask(runner.run("C:/nonexistent/program.exe", {}));
    QVERIFY(!missing.started);
#else
    const auto r = runTask(runner.run("sh", {"-c", "printf out; printf err >&2; exit 3"}));
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 3);
    QCOMPARE(r.stdOut, QByteArray("out"));
    QCOMPARE(r.stdErr, QByteArray("err"));
    const auto missing = runTask(runner.run("/nonexistent/program", {}));
    QVERIFY(!missing.started);
    // Arguments reach the program as they are, never through a shell.
    const auto literal = runTask(runner.run("printf", {"%s", "$(id); rm -rf /tmp/x"}));
    QCOMPARE(literal.stdOut, QByteArray("$(id); rm -rf /tmp/x"));
#endif
  }
};

// Provides a QCoreApplication without a GUI. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
