/*
 * Checks the log's time stamps, its line format and what happens when the file cannot be written.
 * A virtual clock supplies the times where exact lines are compared, and temporary folders hold
 * the files.
 */
#include "core/async/virtual_clock.h"
#include "core/logging/file_log.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;
using namespace std::chrono_literals;

class TstFileLog : public QObject {
  Q_OBJECT
private slots:
  void stampFormats_data() {
    QTest::addColumn<int>("stamp");
    // Microseconds past the whole second: 42017 is 42 ms and 17 µs. MilliOptUs prints the last
    // three digits only when they are not zero, so 42000 ends in .042.
    QTest::addColumn<qint64>("extraUs");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("debug: six decimals")
        << int(FileLog::Stamp::Micro) << 123456LL << "05:09.123456";
    QTest::newRow("debug: zero micros kept")
        << int(FileLog::Stamp::Micro) << 42000LL << "05:09.042000";
    QTest::newRow("health: milliseconds")
        << int(FileLog::Stamp::MilliOptUs) << 42000LL << "05:09.042";
    QTest::newRow("health: with micros")
        << int(FileLog::Stamp::MilliOptUs) << 42017LL << "05:09.042017";
  }
  void stampFormats() {
    // The enum travels as an int column and is cast back below.
    QFETCH(int, stamp);
    QFETCH(qint64, extraUs);
    QFETCH(QString, suffix);
    const QDateTime base(QDate(2025, 1, 31), QTime(14, 5, 9));
    const QString text =
        FileLog::formatStamp(base.toMSecsSinceEpoch() * 1000 + extraUs, FileLog::Stamp(stamp));
    QCOMPARE(text, "2025-01-31 14:" + suffix);
  }

  void oneLinePerCallAppended() {
    QTemporaryDir dir;
    VirtualClock clock(QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7, 42)));
    FileLog log(dir.filePath("vpn_health.log"), FileLog::Stamp::MilliOptUs, clock);
    log.write("START: begin");
    clock.advance(1500ms);
    log.write("STOP: done");
    // The log object is still alive here, so each write must have reached the file by the time it
    // returns.
    QFile f(log.filePath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("2026-03-01 09:05:07.042: START: begin\n"
                                     "2026-03-01 09:05:08.542: STOP: done\n"));
  }

  void aMissingFolderDropsTheLineAndIsNotCreated() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("tmp");
    FileLog log(folder + "/vpn_debug.log", FileLog::Stamp::Micro);
    log.write("TOKEN OK for /auth/me");
    QVERIFY(!QDir(folder).exists());
    // Nothing is compared for an empty path; the call only has to return.
    FileLog empty(QString(), FileLog::Stamp::Micro);
    empty.write("nothing");
  }
};

QTEST_GUILESS_MAIN(TstFileLog)
#include "tst_file_log.moc"
