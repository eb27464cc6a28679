// Random schedules of what users, servers and sing-box do, in virtual time against the
// reference backend and the stand-in sing-box. After every step has settled the program must
// agree with the tunnel: `connected` exactly while sing-box runs with the key in use, the tray
// showing the same, no sing-box for a signed-out user, no "connection interrupted" notice
// without a stop nobody planned. A failure prints the seed and the steps to replay it.
#include "home_schedule.h"

using namespace lirano;
using namespace lirano::test;
using namespace std::chrono_literals;

class TestHomeSchedule : public QObject {
  Q_OBJECT
private slots:
  void init() { beginHomeTest(); }
  void cleanup() {
    qunsetenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND");
    endHomeTest();
  }

  void agreesWithTheTunnel_data() {
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {11u, 23u, 37u, 41u, 59u, 61u, 73u, 89u, 97u, 101u, 131u, 151u})
      QTest::newRow(qPrintable(QString::number(seed))) << seed;
  }
  void agreesWithTheTunnel() {
    QFETCH(quint32, seed);
    constexpr int kSteps = 16;
    HomeWorld w;
    w.cascade.countries = {
        {"nl",
         "Нидерланды",
         {{"r1", "127.0.0.1", 443, relayLink(1)}, {"r2", "127.0.0.1", 443, relayLink(2)}}}};
    w.cascade.clock = &w.env.clock;
    w.cascade.delay = 20s;
    QVERIFY(readyHome(w));
    w.inside().seedRandom(seed);
    Schedule schedule(w, seed);
    w.settings.autoFallback = schedule.pick(4) != 0;
    schedule.steps << QStringLiteral("autoFallback=%1").arg(w.settings.autoFallback);

    auto report = [&](const QString &what) {
      return QStringLiteral("seed %1: %2\nsteps: %3")
          .arg(seed)
          .arg(what, schedule.steps.join(QStringLiteral(", ")));
    };
    for (int i = 0; i < kSteps; ++i) {
      // Up to three steps close together (one to eight virtual seconds apart), then settle.
      const int burst = 1 + schedule.pick(3);
      for (int b = 0; b < burst; ++b) {
        // Connecting is the most common step, so the other steps meet a tunnel.
        const Step step =
            schedule.pick(3) == 0 ? Step::toggle : Step(schedule.pick(int(Step::count)));
        schedule.apply(step);
        if (b + 1 < burst)
          w.wait(Millis(1000 * (1 + schedule.pick(8))));
      }
      QVERIFY2(
          schedule.settle(),
          qPrintable(report(
              QStringLiteral("did not settle (%1 under way)").arg(phaseName(w.inside().phase())))));
      schedule.steps << QStringLiteral("|");
      const QString problem = schedule.disagreement();
      QVERIFY2(problem.isEmpty(), qPrintable(report(problem)));
    }
    qunsetenv("LIRANO_FAKE_SING_BOX_REFUSE_BIND");
    w.server.resetFaults();
    for (auto &task : schedule.running)
      w.run(std::move(task));
    w.run(w.home->disconnect());
    QVERIFY(!w.engine->isActive());
  }
};

QTEST_GUILESS_MAIN(TestHomeSchedule)
#include "tst_home_schedule.moc"
