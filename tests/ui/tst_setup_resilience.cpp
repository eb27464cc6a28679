// The set-up screen's model against the reference backend: an account device without key
// members (the backend sends one when no server was free at binding) neither breaks the limit
// panel nor the calls made from QML.
#include "core/api/api_endpoints.h"
#include "core/storage/pref_keys.h"
#include "scripted_session.h"
#include "support/backend_world.h"
#include "support/probes.h"
#include "ui/setup/device_setup_model.h"
#include "ui/setup/logic/setup_session.h"

#include <QTest>

using namespace lirano;

class TestSetupResilience : public QObject {
  Q_OBJECT
private slots:
  // Mended: the limit panel's refresh read the key members of every device and threw on one
  // without them; binding then did nothing and "Пропустить" ended the program.
  void deviceWithoutKeyMembers() {
    test::BackendWorld world;
    test::TestEnv &env = world.env;
    dev::DevServer &server = world.server;
    ApiClient &api = *world.api;
    DeviceFingerprint &fingerprint = world.fingerprint;
    test::ScriptedSession session;
    const int userId = server.createUser(QStringLiteral("ivan"), QStringLiteral("password123"));
    server.setSubscription(userId, QStringLiteral("plan_3"),
                           QDateTime::currentDateTimeUtc().addDays(30));
    world.storeTokensOf(userId, QStringLiteral("r"));
    User user;
    user.username = QStringLiteral("ivan");
    user.maxDevices = 3;
    session.record.status = AuthStatus::needsSetup;
    session.record.user = user;

    // Bound while no server was online: the device comes without any key member.
    const QList<int> servers{11, 12, 21, 22, 31, 41};
    for (int id : servers)
      server.setServerOnline(id, false);
    test::runTask(api.bindDevice(QStringLiteral("other-1"), QStringLiteral("Windows OTHER"),
                                 QStringLiteral("computer")),
                  &env.clock);
    for (int id : servers)
      server.setServerOnline(id, true);

    int cascadeCalls = 0;
    DeviceSetupModel model;
    model.useController(std::make_unique<DeviceSetupController>(
        DeviceSetupDeps{api, fingerprint, *env.secure, *env.store, env.clock,
                        setupSessionOf(session), [&] { ++cascadeCalls; }}));
    test::runTask(TestProbe<DeviceSetupController>::loadBoundDevices(*model.controller()),
                  &env.clock);
    QCOMPARE(model.devices()->rowCount(), 1);
    const QModelIndex row = model.devices()->index(0);
    const auto role = [&](const QByteArray &name) {
      return model.devices()->roleNames().key(name);
    };
    QCOMPARE(row.data(role("title")).toString(), QStringLiteral("Windows OTHER"));
    QCOMPARE(row.data(role("subtitle")).toString(), QString());

    // Binding goes through and prepares the first region's key.
    model.bind(QString(), QStringLiteral("computer"));
    QVERIFY(QTest::qWaitFor([&] { return session.calls.contains("deviceBound"); }, 10000));
    QCOMPARE(env.store->getString(keys::selectedRegion).value_or(""), QStringLiteral("nl"));
    QCOMPARE(cascadeCalls, 1);
    model.skip();
    QVERIFY(session.calls.contains("skipBinding"));
  }
};

QTEST_MAIN(TestSetupResilience)
#include "tst_setup_resilience.moc"
