// One program per user: a second start hands over to the running one and leaves; a lock left by
// a crashed program is taken over. The real program runs offscreen as a child process.
#include "core/platform/instance_channel.h"
#include "dev_server.h"
#include "support/run_task.h"

#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

using namespace lirano;

class TestSingleInstance : public QObject {
  Q_OBJECT

  QTemporaryDir m_data;
  // initTestCase puts this path into the test's own environment and startProgram into the child's,
  // so both sides look for the channel under the same runtime directory.
  QTemporaryDir m_runtime;
  dev::DevServer m_server;

  Paths paths() const {
    Paths p;
    p.appDataDir = m_data.path();
    return p;
  }
  QString channel() const { return instanceChannelName(paths()); }

  std::unique_ptr<QProcess> startProgram() {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIRANO_DATA_DIR"), m_data.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LIRANO_API_PRIMARY"), m_server.baseUrl());
    env.insert(QStringLiteral("LIRANO_API_FALLBACK"), m_server.baseUrl());
    env.insert(QStringLiteral("LIRANO_UPLOAD_ENDPOINT"), m_server.uploadUrl());
    p->setProcessEnvironment(env);
    // Standard error joins standard output here, so the readAll calls below see the whole output,
    // both in failure messages and in the search for "already runs".
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(qEnvironmentVariable("LIRANO_TEST_LIRANO_VPN"), {});
    return p;
  }

  // Asks the program at the channel for its state until it answers (it may still be starting).
  std::optional<Json> status(int attempts = 120) {
    // The pauses alone give a starting program 120 × 250 ms = 30 s by default; time spent inside
    // the requests comes on top.
    for (int i = 0; i < attempts; ++i) {
      auto answer =
          test::runTask(askRunningInstance(channel(), Json{{"command", "status"}}, Millis(5000)));
      if (answer)
        return answer;
      // qWait keeps this thread's event loop turning between attempts, which a plain sleep would
      // not.
      QTest::qWait(250);
    }
    return std::nullopt;
  }

  static void stop(QProcess &p) {
    if (p.state() == QProcess::NotRunning)
      return;
    p.terminate();
    // terminate() is a request the program may take its time over, so it gets 15 s before the
    // forced end.
    if (!p.waitForFinished(15000)) {
      p.kill();
      p.waitForFinished(5000);
    }
  }

private slots:
  void initTestCase() {
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    QVERIFY(m_server.listen());
  }

  void staleLockOfADeadProcessIsTakenOver() {
    QTemporaryDir dir;
    Paths p;
    p.appDataDir = dir.path();
    // A lock as a crashed holder leaves it: the process it names has ended.
    QProcess gone;
#ifdef Q_OS_WIN
    gone.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    gone.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
#endif
    QVERIFY(gone.waitForStarted(5000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(5000));
    // The host as QLockFile names it: on Windows the NetBIOS name, which need not be QSysInfo's.
    QString host;
    {
      QLockFile own(instanceLockFile(p));
      QVERIFY(own.tryLock(0));
      qint64 ownPid = 0;
      QString app;
      QVERIFY(own.getLockInfo(&ownPid, &host, &app));
    }
    QFile lock(instanceLockFile(p));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(pid) + "\nlirano-vpn\n" + host.toUtf8() + "\n");
    lock.close();

    InstanceChannel channel(instanceChannelName(p), instanceLockFile(p));
    QCOMPARE(channel.claim(Json{{"command", "activate"}}), InstanceChannel::Claim::primary);
    QVERIFY(channel.isListening());
#ifdef Q_OS_UNIX
    QCOMPARE(QFile::permissions(instanceLockFile(p)) & QFile::Permissions(0x7077),
             QFile::ReadOwner | QFile::WriteOwner);
#endif
    channel.setHandler([](Json request) -> QCoro::Task<Json> {
      co_return Json{{"ok", true}, {"echo", request["command"]}};
    });
    const auto answer =
        test::runTask(askRunningInstance(instanceChannelName(p), Json{{"command", "status"}}));
    QVERIFY(answer);
    QVERIFY((*answer)["echo"] == Json("status"));
  }

  void noProgramMeansNoAnswer() {
    QTemporaryDir dir;
    Paths p;
    p.appDataDir = dir.path();
    QVERIFY(!test::runTask(askRunningInstance(instanceChannelName(p), Json{{"command", "x"}})));
  }

  void malformedRequestGetsARefusal() {
    QTemporaryDir dir;
    Paths p;
    p.appDataDir = dir.path();
    InstanceChannel channel(instanceChannelName(p), instanceLockFile(p));
    QCOMPARE(channel.claim(Json::object()), InstanceChannel::Claim::primary);
    // This handler would say ok to anything, so the false checked below can't have come from it:
    // the bad line is refused before the handler is asked.
    channel.setHandler([](Json) -> QCoro::Task<Json> { co_return Json{{"ok", true}}; });
    QLocalSocket socket;
    socket.connectToServer(instanceChannelName(p));
    QVERIFY(socket.waitForConnected(2000));
    socket.write("not json\n");
    // The spy may be made after the write: the socket signals no data until wait() turns the event
    // loop.
    QSignalSpy ready(&socket, &QLocalSocket::readyRead);
    QVERIFY(ready.wait(5000));
    const auto answer = parseJson(socket.readAll().trimmed());
    QVERIFY(answer);
    QVERIFY((*answer)["ok"] == Json(false));
  }

  void secondStartHandsOverAndExits() {
    if (qEnvironmentVariableIsEmpty("LIRANO_TEST_LIRANO_VPN"))
      QSKIP("lirano-vpn is not built");
    auto first = startProgram();
    QVERIFY(first->waitForStarted(10000));
    const auto answer = status();
    QVERIFY2(answer, first->readAll().constData());
    QVERIFY((*answer)["ok"] == Json(true));

    // The first program has already answered, so it holds the channel and the two starts don't
    // race for it.
    auto second = startProgram();
    QVERIFY(second->waitForFinished(30000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(second->readAll().contains("already runs"));
    QCOMPARE(first->state(), QProcess::Running);

    // A crash leaves the lock and the socket file behind; the next start takes both over.
    first->kill(); // SIGKILL; TerminateProcess on Windows
    // Waiting also reaps the killed child. Until then its pid still exists on Unix and the lock
    // would look held.
    QVERIFY(first->waitForFinished(10000));
    // Without a lock left behind, the third start would prove nothing about taking one over.
    QVERIFY(QFile::exists(instanceLockFile(paths())));
    auto third = startProgram();
    QVERIFY(third->waitForStarted(10000));
    QVERIFY2(status(), third->readAll().constData());
    QCOMPARE(third->state(), QProcess::Running);
    stop(*third);
  }

  // A stop from the system (SIGTERM at logout) leaves through the program's own exit, which
  // stops a running engine first, instead of ending the process where it stands.
  void terminationSignalLeavesTheNormalWay() {
#ifdef Q_OS_WIN
    QSKIP("Windows sends no signals: the end of a session arrives as WM_QUERYENDSESSION and "
          "WM_ENDSESSION, which the program answers through the same exit");
#else
    if (qEnvironmentVariableIsEmpty("LIRANO_TEST_LIRANO_VPN"))
      QSKIP("lirano-vpn is not built");
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
      auto p = startProgram();
      QVERIFY(p->waitForStarted(10000));
      // The signal is sent after the program has answered, so it doesn't land in the middle of
      // start-up.
      QVERIFY2(status(), p->readAll().constData());
      ::kill(pid_t(p->processId()), sig);
      QVERIFY(p->waitForFinished(20000));
      // QProcess reports a process ended by an unhandled signal as CrashExit, so NormalExit shows
      // that the program caught it and returned by itself.
      QCOMPARE(p->exitStatus(), QProcess::NormalExit);
      QCOMPARE(p->exitCode(), 0);
      QVERIFY(!QFile::exists(instanceLockFile(paths()))); // released, not left for a take-over
    }
#endif
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
