// The running-process source on both systems: tasklist through the recording runner, /proc on
// a fixture folder.
#include "core/platform/process_runner.h"
#include "core/platform/running_processes.h"
#include "support/run_task.h"
#include "support/wine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;
using test::runTask;

namespace {

// Makes root/pid/cmdline with exactly these bytes and reports any failure, a short write included.
// The folder comes first because QFile does not create missing parents. An empty cmdline still
// succeeds: zero bytes written equals size zero.
bool writeProc(const QString &root, const QString &pid, const QByteArray &cmdline) {
  if (!QDir(root).mkpath(pid))
    return false;
  QFile f(root + u'/' + pid + QStringLiteral("/cmdline"));
  return f.open(QIODevice::WriteOnly) && f.write(cmdline) == cmdline.size();
}

} // namespace

class TstRunningProcesses : public QObject {
  Q_OBJECT
private slots:
  void windowsReadsTheTaskList() {
    RecordingProcessRunner runner;
    ProcessResult r;
    r.started = true;
    r.exitCode = 0;
    // Only the first quoted field of a row is expected back. The two chrome.exe rows (4120 and
    // 4188) become one name, and sorting ignores case: a plain byte sort would put OUTLOOK.EXE
    // ahead of chrome.exe.
    r.stdOut = "\"System Idle Process\",\"0\",\"Services\",\"0\",\"8 K\"\r\n"
               "\"chrome.exe\",\"4120\",\"Console\",\"1\",\"120 400 K\"\r\n"
               "\"Telegram.exe\",\"5512\",\"Console\",\"1\",\"88 000 K\"\r\n"
               "\"chrome.exe\",\"4188\",\"Console\",\"1\",\"60 000 K\"\r\n"
               "\"OUTLOOK.EXE\",\"7001\",\"Console\",\"1\",\"9 000 K\"\r\n";
    runner.setResult(QStringLiteral("tasklist"), r);
    WindowsRunningProcesses source(runner);
    const QStringList names = runTask(source.names());
    QCOMPARE(runner.lines(), QStringList{"tasklist /FO CSV /NH"});
    QCOMPARE(names,
             (QStringList{"chrome.exe", "OUTLOOK.EXE", "System Idle Process", "Telegram.exe"}));
  }

  void windowsFailuresGiveAnEmptyList_data() {
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("not started") << false << -1 << QByteArray();
    // The output holds a well-formed row on purpose, so the empty list must come from exit code 1
    // and not from having nothing to parse.
    QTest::newRow("failed") << true << 1 << QByteArray("\"x.exe\",\"1\"\r\n");
    QTest::newRow("no tasks") << true << 0
                              << QByteArray("INFO: No tasks are running which match the "
                                            "specified criteria.\r\n");
  }
  void windowsFailuresGiveAnEmptyList() {
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    RecordingProcessRunner runner;
    runner.setResult(QStringLiteral("tasklist"), ProcessResult{started, exitCode, out, {}, {}});
    WindowsRunningProcesses source(runner);
    QCOMPARE(runTask(source.names()), QStringList{});
  }

  void posixReadsProcCommandLines() {
    QTemporaryDir dir;
    const QString proc = dir.path();
    // Sizes are passed explicitly because the data contains NUL bytes; built from the literal
    // alone, the array would stop at the first one. Here 10 characters, a NUL, 6 characters and a
    // NUL make 18.
    QVERIFY(writeProc(proc, "1", QByteArray("/sbin/init\0splash\0", 18)));
    QVERIFY(writeProc(proc, "200", QByteArray("/usr/bin/firefox\0-P\0", 20)));
    QVERIFY(writeProc(proc, "201", QByteArray("/usr/lib/firefox/firefox\0", 25)));
    // With no NUL in it, this text is cut at the first space and gives "sshd:". The NUL-terminated
    // path in the next entry keeps its space and gives "app bin".
    QVERIFY(writeProc(proc, "300", QByteArray("sshd: ivan@pts/0", 16))); // rewritten
    QVERIFY(writeProc(proc, "301", QByteArray("/opt/My App/app bin\0", 20)));
    QVERIFY(writeProc(proc, "2", QByteArray()));            // a kernel thread
    QVERIFY(writeProc(proc, "self", QByteArray("x\0", 2))); // not a process folder
    QVERIFY(QDir(proc).mkpath("400"));                      // gone: no cmdline
    const QStringList names = PosixRunningProcesses(proc).read();
    // Each name is the last path part of the first argument. Processes 200 and 201 both give
    // firefox, listed once; the empty, missing and non-numeric entries add nothing.
    QCOMPARE(names, (QStringList{"app bin", "firefox", "init", "sshd:"}));
    QCOMPARE(runTask(PosixRunningProcesses(proc).names()), names);
  }

  // The real tasklist: its CSV as Windows prints it, in the console's code page.
  void windowsSeesThisProcess() {
#ifndef Q_OS_WIN
    QSKIP("runs tasklist");
#endif
    LIRANO_SKIP_UNDER_WINE("its tasklist lists no processes");
    QtProcessRunner runner;
    const QStringList names = runTask(WindowsRunningProcesses(runner).names());
    QVERIFY2(names.contains(QStringLiteral("tst_running_processes.exe"), Qt::CaseInsensitive),
             qPrintable(names.join(',')));
  }

  void posixSeesThisProcess() {
#ifdef Q_OS_WIN
    QSKIP("reads /proc");
#endif
    const QStringList names = PosixRunningProcesses().read();
    QVERIFY2(names.contains(QStringLiteral("tst_running_processes")), qPrintable(names.join(',')));
  }

  // Exact repeats and empty names go, while A.exe and a.exe both stay: case is ignored for the
  // order but not for equality.
  void tidyDeduplicatesAndSortsWithoutCase() {
    QCOMPARE(tidyProcessNames({"b.exe", "A.exe", "a.exe", "b.exe", "", "C.exe"}),
             (QStringList{"A.exe", "a.exe", "b.exe", "C.exe"}));
  }
};

QTEST_GUILESS_MAIN(TstRunningProcesses)
#include "tst_running_processes.moc"
