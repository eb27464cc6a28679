// A long run in virtual time: hours of connects and disconnects, sing-box deaths, backend flaps,
// token expiries, sleep and wake, region and cascade changes, the window in front and behind,
// against the reference backend and the stand-in sing-box. After every burst of steps the
// program must agree with the tunnel (the schedule test's check), and at the end memory, open
// files and live timers must be where they were after the first hour.
//
// LIRANO_SOAK_HOURS sets the virtual hours (the suite runs a short form; scripts/soak runs a
// day), LIRANO_SOAK_SEED the schedule. A failure prints the seed and the last steps.
#include "features/home/resume_watcher.h"
#include "home_schedule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Growth allowed between the end of the first hour and the end: a leak of a few hundred bytes
// per step over a day's steps exceeds it, an allocator's slack does not.
constexpr qint64 kRssGrowthKb = 16 * 1024;
constexpr int kFdGrowth = 2;
constexpr int kTimerGrowth = 1;

int envInt(const char *name, int fallback) {
  bool ok = false;
  const int v = qEnvironmentVariableIntValue(name, &ok);
  return ok && v > 0 ? v : fallback;
}

qint64 residentKb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').first().toLongLong();
  return -1;
}

int openFiles() {
  return int(QDir(QStringLiteral("/proc/self/fd"))
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                 .size());
}

struct Footprint {
  qint64 rssKb = 0;
  int fds = 0;
  int timers = 0;
  QString text() const {
    return QStringLiteral("RSS %1 KiB, %2 open files, %3 live timers")
        .arg(rssKb)
        .arg(fds)
        .arg(timers);
  }
};

// The steps a day adds to the schedule test's.
enum class SoakStep { sleepWake, background, foreground, idle, count };

// The figures go straight to standard error: the world's message handler keeps the console
// lines for its checks.
void soakLine(const QString &line) {
  std::fprintf(stderr, "%s\n", qPrintable(line));
}

} // namespace

class TestSoak : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() {
    qunsetenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND");
    qunsetenv("LIRANO_FAKE_SING_BOX_RECORD");
    endHomeTest();
  }

  void virtualDayStaysFlat() {
#ifndef Q_OS_LINUX
    QSKIP("reads /proc");
#endif
    const int hours = envInt("LIRANO_SOAK_HOURS", 2);
    const auto seed = quint32(envInt("LIRANO_SOAK_SEED", 2026));
    // The stand-in engine notes each launch here, so the figures say how often sing-box ran.
    QTemporaryDir records;
    const QString launches = records.filePath(QStringLiteral("launches"));
    qputenv("LIRANO_FAKE_SING_BOX_RECORD", QFile::encodeName(launches));
    HomeWorld w;
    w.cascade.countries = {
        {"nl",
         "Нидерланды",
         {{"r1", "127.0.0.1", 443, relayLink(1)}, {"r2", "127.0.0.1", 443, relayLink(2)}}}};
    w.cascade.clock = &w.env.clock;
    w.cascade.delay = 20s;
    w.signInAndBind();
    QVERIFY(w.installEngine());
    w.createHome();
    w.inside().seedRandom(seed);
    w.home->pauseDetectors(); // mostly in the tray, as a day of use is
    Schedule schedule(w, seed);
    w.settings.autoFallback = true;
    // Wired as the program wires it to the power and network events.
    ResumeWatcher resume(
        w.env.clock, [&w] { return w.home->meantToBeConnected(); },
        [&w, &schedule] { schedule.start(w.home->restartAfterResume()); });

    int steps = 0;
    auto report = [&](const QString &what) {
      const QStringList &all = schedule.steps;
      return QStringLiteral("seed %1, virtual minute %2, step %3: %4\nlast steps: %5")
          .arg(seed)
          .arg(w.env.clock.monotonicMs() / 60000)
          .arg(steps)
          .arg(what, all.mid(std::max<qsizetype>(0, all.size() - 40)).join(QStringLiteral(", ")));
    };
    // A resting point that is the same every time: normal conditions, signed in and bound,
    // disconnected, every step's task ended. What is measured there must not grow.
    auto footprint = [&]() -> Footprint {
      qunsetenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND");
      w.server.resetFaults();
      w.probe.statuses.clear();
      schedule.apply(Step::signIn);
      schedule.apply(Step::bind);
      for (auto &task : schedule.running)
        w.run(std::move(task));
      schedule.running.clear();
      w.run(w.home->disconnect());
      schedule.settle();
      w.wait(std::chrono::minutes(1)); // the short after-steps (an old interface's clean-up) end
      w.drain();
      w.server.clearRequestLog();
      consoleLines().clear();
      schedule.steps << QStringLiteral("| measured");
      return Footprint{residentKb(), openFiles(), w.env.clock.activeTimers()};
    };

    QElapsedTimer real;
    real.start();
    const Footprint start = footprint();
    std::optional<Footprint> warm;
    const qint64 origin = w.env.clock.monotonicMs();
    for (int hour = 1; hour <= hours; ++hour) {
      while (w.env.clock.monotonicMs() - origin < hour * 3600000LL) {
        const int burst = 1 + schedule.pick(3);
        for (int b = 0; b < burst; ++b) {
          ++steps;
          if (schedule.pick(4) == 0) {
            switch (SoakStep(schedule.pick(int(SoakStep::count)))) {
            case SoakStep::sleepWake: {
              const Millis asleep = std::chrono::minutes(5 + schedule.pick(60));
              schedule.steps << QStringLiteral("sleep %1 min").arg(asleep.count() / 60000);
              resume.onSuspending();
              w.home->pauseDetectors(); // no window to update while the computer sleeps
              w.wait(asleep);
              resume.onResumed();
              break;
            }
            case SoakStep::background:
              schedule.steps << QStringLiteral("background");
              w.home->pauseDetectors();
              break;
            case SoakStep::foreground: {
              // The window looked at for a while (its statistics tick every second), then hidden.
              const Millis shown = std::chrono::seconds(10 + schedule.pick(110));
              schedule.steps << QStringLiteral("foreground %1 s").arg(shown.count() / 1000);
              w.home->resumeDetectors();
              w.wait(shown);
              w.home->pauseDetectors();
              break;
            }
            case SoakStep::idle:
            case SoakStep::count: {
              const Millis idle = std::chrono::minutes(1 + schedule.pick(20));
              schedule.steps << QStringLiteral("idle %1 min").arg(idle.count() / 60000);
              w.wait(idle);
              break;
            }
            }
          } else {
            // Connecting is the most common step, so the other steps meet a tunnel.
            schedule.apply(schedule.pick(2) == 0 ? Step::toggle
                                                 : Step(schedule.pick(int(Step::count))));
          }
          if (b + 1 < burst)
            w.wait(Millis(1000 * (1 + schedule.pick(8))));
        }
        QVERIFY2(schedule.settle(),
                 qPrintable(report(QStringLiteral("did not settle (%1 under way)")
                                       .arg(phaseName(w.inside().phase())))));
        schedule.steps << QStringLiteral("|");
        const QString problem = schedule.disagreement();
        QVERIFY2(problem.isEmpty(), qPrintable(report(problem)));
        schedule.prune();
        // Most outages pass: without this a day spends long stretches where nothing can
        // connect (the backend down, signed out), and sing-box would seldom run at all.
        if (schedule.pick(2) == 0) {
          for (const Step heal : {Step::backendBack, Step::startsAgain, Step::signIn, Step::bind})
            schedule.apply(heal);
          schedule.steps << QStringLiteral("healed");
        }
        // Some minutes pass before the next burst.
        w.wait(std::chrono::minutes(1 + schedule.pick(4)));
      }
      if (hour == 1 || hour == hours) {
        const Footprint f = footprint();
        if (hour == 1)
          warm = f;
        soakLine(QStringLiteral("SOAK: hour %1: %2").arg(hour).arg(f.text()));
      }
      if (schedule.steps.size() > 400) // only the last steps are printed on a failure
        schedule.steps = schedule.steps.mid(schedule.steps.size() - 100);
    }
    const Footprint end = footprint();
    QFile launchLog(launches);
    const int launched =
        launchLog.open(QIODevice::ReadOnly) ? int(launchLog.readAll().count('\n')) : 0;
    soakLine(QStringLiteral("SOAK: %1 virtual hours, %2 steps, %3 sing-box launches, %4 s of real "
                            "time; start: %5; after the first hour: %6; end: %7")
                 .arg(hours)
                 .arg(steps)
                 .arg(launched)
                 .arg(real.elapsed() / 1000.0, 0, 'f', 1)
                 .arg(start.text(), warm->text(), end.text()));

    QVERIFY2(end.fds <= warm->fds + kFdGrowth, qPrintable(end.text() + " vs " + warm->text()));
    QVERIFY2(end.timers <= warm->timers + kTimerGrowth,
             qPrintable(end.text() + " vs " + warm->text()));
    // The sanitizers keep freed memory aside on purpose; leaks are theirs to find there.
    if (!kSanitized)
      QVERIFY2(end.rssKb <= warm->rssKb + kRssGrowthKb,
               qPrintable(end.text() + " vs " + warm->text()));
    QVERIFY(!w.engine->isActive());
  }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
