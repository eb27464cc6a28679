// VpnService: routing options into the engine, status and events, the tray channel, and the
// defaults without an engine.

#include "core/vpn/tray_channel.h"
#include "core/vpn/vpn_service.h"
#include "vpn_world.h"

#include <QSignalSpy>

using namespace lirano;
using namespace lirano::test;

class TestVpnFacade : public QObject {
  Q_OBJECT
private slots:
  void withoutEngineEverythingHasItsDefault() {
    VpnService service(nullptr);
    QSignalSpy events(&service, &VpnService::statusEvent);
    VirtualClock clock;
    runTask(service.start(testLink()), &clock);
    runTask(service.stop(), &clock);
    QCOMPARE(runTask(service.getTrafficStats(), &clock), TrafficStats{});
    QCOMPARE(service.getStatus(), "stopped");
    QCOMPARE(events.count(), 0);
    QCOMPARE(service.routingOptions(), VpnRoutingOptions{});
    service.updateTrayIcon(true); // no tray: nothing happens
  }

  void trayToggleBeforeCallbackDoesNothing() {
    TrayChannel tray;
    VpnService service(nullptr, &tray);
    tray.requestToggle(); // must not crash or call anything
    int toggles = 0;
    // The request made before this point is not kept for later: the two that follow give 2, not 3.
    service.setTrayToggleCallback([&] { ++toggles; });
    tray.requestToggle();
    tray.requestToggle();
    QCOMPARE(toggles, 2);
  }

  void trayIconFollowsTheState() {
    TrayChannel tray;
    VpnService service(nullptr, &tray);
    QSignalSpy icon(&tray, &TrayChannel::updateTrayIcon);
    service.updateTrayIcon(true);
    service.updateTrayIcon(false);
    QCOMPARE(icon.count(), 2);
    // The first index picks the emission, the second its argument.
    QCOMPARE(icon.at(0).at(0).toBool(), true);
    QCOMPARE(icon.at(1).at(0).toBool(), false);
  }

  void startHandsRoutingOptionsToTheEngine() {
    if (fakeEngine().isEmpty())
      QSKIP("fake-sing-box is not built");
    EngineFixture f;
    QVERIFY(f.installEngine());
    auto *engine = f.service;
    VpnService service(f.rig->takeClient());
    QSignalSpy events(&service, &VpnService::statusEvent);

    VpnRoutingOptions options;
    options.bypassRussianDomains = false;
    options.includedProcesses = {QStringLiteral("firefox.exe")};
    service.setRoutingOptions(options);
    // Setting options launches nothing; they take effect with the start below.
    QCOMPARE(service.getStatus(), "stopped");
    runTask(service.start(testLink()), &f.env.clock);
    QCOMPARE(engine->routingOptions(), options);
    QCOMPARE(service.getStatus(), "started");

    // Read before the stop, which removes the configuration file.
    QFile file(engine->configFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto config = parseJson(file.readAll());
    QVERIFY(config);
    // An included process list sends only matching traffic through the tunnel, so whatever no
    // route rule matches ends at "direct".
    QCOMPARE(QString::fromStdString((*config)["route"]["final"]), "direct");

    const TrafficStats stats = runTask(service.getTrafficStats(), &f.env.clock);
    QVERIFY(stats.rx >= 0);
    runTask(service.stop(), &f.env.clock);
    QCOMPARE(service.getStatus(), "stopped");

    QStringList seen;
    for (const auto &args : events)
      seen << args.at(0).toString();
    QCOMPARE(seen, (QStringList{"starting", "started", "stopping", "stopped"}));
  }
};

QTEST_GUILESS_MAIN(TestVpnFacade)
#include "tst_vpn_facade.moc"
