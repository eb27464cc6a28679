#include "core/api/api_endpoints.h"
#include "core/storage/pref_keys.h"
#include "features/devices/device_setup_controller.h"
#include "support/backend_world.h"
#include "support/probes.h"
#include "ui/scripted_session.h"
#include "ui/setup/logic/setup_session.h"
#include "ui/setup/logic/setup_texts.h"

#include <QJsonDocument>
#include <QTest>

using namespace lirano;

namespace {

// The set-up screen's controller against the reference backend, signed in as one user.
struct Fixture : test::BackendWorld {
  test::ScriptedSession session;
  int cascadeCalls = 0;
  int userId = -1;
  std::unique_ptr<DeviceSetupController> controller;

  Fixture() {
    userId = server.createUser(QStringLiteral("ivan"), QStringLiteral("password123"));
    server.setSubscription(userId, QStringLiteral("plan_3"),
                           QDateTime::currentDateTimeUtc().addDays(30));
    storeTokensOf(userId, QStringLiteral("r"));
    User user;
    user.username = QStringLiteral("ivan");
    user.maxDevices = 3;
    session.record.status = AuthStatus::needsSetup;
    session.record.user = user;
    controller = std::make_unique<DeviceSetupController>(
        DeviceSetupDeps{*api, fingerprint, *env.secure, *env.store, env.clock,
                        setupSessionOf(session), [this] { ++cascadeCalls; }});
  }

  // Binds other computers straight through the backend (the account's other devices).
  void bindOthers(int count) {
    for (int i = 0; i < count; ++i)
      test::runTask(api->bindDevice(QStringLiteral("other-%1").arg(i),
                                    QStringLiteral("Windows OTHER%1").arg(i),
                                    QStringLiteral("computer")),
                    &env.clock);
  }
  QString myDeviceId() { return test::runTask(fingerprint.getDeviceInfo(), &env.clock).deviceId; }
};

} // namespace

class TestSetupBinding : public QObject {
  Q_OBJECT

private slots:
  void entryLoadsNameAndShowsLimitPanelAtOnce() {
    Fixture f;
    f.bindOthers(3);
    f.run(TestProbe<DeviceSetupController>::loadDeviceInfo(*f.controller));
    f.run(TestProbe<DeviceSetupController>::loadBoundDevices(*f.controller));
    const auto &s = f.controller->state();
    QCOMPARE(s.deviceName, QStringLiteral("Windows TESTPC"));
    QCOMPARE(s.boundDevices.size(), 3);
    QVERIFY(s.limitReached);
    QVERIFY(f.controller->showLimitPanel());
    QVERIFY(!s.errorText);
  }

  // Bound: the first region's code is remembered, its key cached, cascade keys asked for, and
  // the session told; an empty name sends no custom name.
  void bindingPreparesFirstRegionKey() {
    Fixture f;
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                       QStringLiteral("smartphone")));
    QCOMPARE(f.session.calls, QStringList{QStringLiteral("deviceBound")});
    QCOMPARE(f.cascadeCalls, 1);
    QVERIFY(f.controller->state().binding); // stays set until the screen goes
    QCOMPARE(f.env.store->getString(keys::cachedKeyRegion).value_or(""), QStringLiteral("nl"));
    QCOMPARE(f.env.store->getString(keys::selectedRegion).value_or(""), QStringLiteral("nl"));
    const auto cache = test::runTask(f.env.secure->getKeyCache(), &f.env.clock);
    QVERIFY(cache);
    QVERIFY(QString::fromStdString((*cache)["connection_key"].get<std::string>())
                .startsWith("vless://"));
    QCOMPARE((*cache)["is_active"].get<bool>(), true);
    QVERIFY(!(*cache)["created_at"].is_null());

    bool sawBind = false;
    for (const QJsonObject &r : f.server.requestLog()) {
      if (r.value("path").toString().endsWith(ApiEndpoints::bindDevice)) {
        sawBind = true;
        const QJsonObject body =
            QJsonDocument::fromJson(r.value("body").toString().toUtf8()).object();
        QVERIFY(!body.contains("custom_name"));
        QCOMPARE(body.value("device_type").toString(), QStringLiteral("smartphone"));
        QCOMPARE(body.value("device_id").toString(), f.myDeviceId());
      }
    }
    QVERIFY(sawBind);
  }

  // The screen going away while the first region's key is prepared: after a skip the
  // preparation finishes and the cascade keys are asked for; after a sign-out nothing of the
  // former user is stored or asked for. The gone screen tells the session nothing either way.
  void screenGoneDuringKeyPreparation_data() {
    QTest::addColumn<bool>("signedOut");
    QTest::newRow("skipped") << false;
    QTest::newRow("signed out") << true;
  }
  void screenGoneDuringKeyPreparation() {
    QFETCH(bool, signedOut);
    Fixture f;
    f.server.setLatency(ApiEndpoints::regions, 300);
    auto binding = TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                                QStringLiteral("computer"));
    QTRY_COMPARE(f.server.requestCount(ApiEndpoints::regions), 1);
    f.controller.reset();
    if (signedOut)
      f.session.record.status = AuthStatus::unauthenticated;
    f.run(std::move(binding));
    QCOMPARE(test::runTask(f.env.secure->getKeyCache(), &f.env.clock).has_value(), !signedOut);
    QCOMPARE(f.env.store->contains(keys::selectedRegion), !signedOut);
    QCOMPARE(f.server.requestCount(ApiEndpoints::switchRegion), signedOut ? 0 : 1);
    QCOMPARE(f.cascadeCalls, signedOut ? 0 : 1);
    QVERIFY(f.session.calls.isEmpty());
  }

  // Mended: "Пропустить и перейти в аккаунт" while the bind request was out left the computer
  // bound without the first region's key, the stored region and the cascade keys.
  void skippedWhileTheBindRequestIsOut() {
    Fixture f;
    f.server.setLatency(ApiEndpoints::bindDevice, 300);
    auto binding = TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                                QStringLiteral("computer"));
    QTRY_COMPARE(f.server.requestCount(ApiEndpoints::bindDevice), 1);
    f.controller.reset(); // the screen goes
    f.run(std::move(binding));
    QVERIFY(test::runTask(f.env.secure->getKeyCache(), &f.env.clock).has_value());
    QCOMPARE(f.env.store->getString(keys::selectedRegion).value_or(""), QStringLiteral("nl"));
    QCOMPARE(f.server.requestCount(ApiEndpoints::switchRegion), 1);
    QCOMPARE(f.cascadeCalls, 1);
    QVERIFY(f.session.calls.isEmpty());
  }

  void keyFailureStillCompletesBinding() {
    Fixture f;
    f.server.failNext(ApiEndpoints::switchRegion, 1, 503);
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QStringLiteral("Мой ноутбук"),
                                                       QStringLiteral("laptop")));
    QCOMPARE(f.session.calls, QStringList{QStringLiteral("deviceBound")});
    QCOMPARE(f.env.store->getString(keys::cachedKeyRegion).value_or(""), QStringLiteral("nl"));
  }

  // The name comes from the name field as a shared string that the field keeps; binding with it
  // leaves the field's text whole (a temporary destroyed twice took it away once).
  void typedNameIsSentAndLeftWhole() {
    Fixture f;
    QString typed = QStringLiteral("Рабочий") + QStringLiteral(" ПК"); // made at run time
    const QString field = typed;                                       // what the field keeps
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, typed,
                                                       QStringLiteral("computer")));
    QCOMPARE(f.session.calls, QStringList{QStringLiteral("deviceBound")});
    QVERIFY(!typed.isDetached()); // still shared by the two holders, no more, no less
    typed.clear();
    QVERIFY(field.isDetached());
    QCOMPARE(field, QStringLiteral("Рабочий ПК"));
    const Json devices = test::runTask(f.api->getDevices(), &f.env.clock);
    QCOMPARE(QString::fromStdString(devices.at(0).at("custom_name").get<std::string>()), field);
  }

  void limitRefusalReloadsAndShowsMessage() {
    Fixture f;
    f.bindOthers(3);
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                       QStringLiteral("computer")));
    const auto &s = f.controller->state();
    QCOMPARE(s.errorText.value_or(""), kDeviceLimitMessage);
    QVERIFY(!s.binding);
    QCOMPARE(s.boundDevices.size(), 3);
    QVERIFY(f.controller->showLimitPanel());
    QVERIFY(f.session.calls.isEmpty());

    // Unbinding one of them clears the message and the panel; binding then goes through.
    const QString other = *s.boundDevices.first().deviceId();
    f.run(TestProbe<DeviceSetupController>::unbindDevice(*f.controller, other));
    QVERIFY(!f.controller->state().errorText);
    QVERIFY(!f.controller->showLimitPanel());
    QCOMPARE(f.controller->state().boundDevices.size(), 2);
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                       QStringLiteral("computer")));
    QCOMPARE(f.session.calls, QStringList{QStringLiteral("deviceBound")});
  }

  // The backend refuses a second binding of the same computer with a 400 that names no limit:
  // the computer is bound, so the flow goes on.
  void refusalWithoutLimitWordCountsAsBound() {
    Fixture f;
    test::runTask(f.api->bindDevice(f.myDeviceId(), QStringLiteral("Windows TESTPC"),
                                    QStringLiteral("computer")),
                  &f.env.clock);
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                       QStringLiteral("computer")));
    QCOMPARE(f.session.calls, QStringList{QStringLiteral("deviceBound")});
    QVERIFY(!f.controller->state().errorText);
  }

  void expiredSubscriptionAndServerErrors() {
    Fixture f;
    f.server.setSubscription(f.userId, QStringLiteral("plan_3"),
                             QDateTime::currentDateTimeUtc().addDays(-1));
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                       QStringLiteral("computer")));
    QCOMPARE(f.controller->state().errorText.value_or(""),
             QStringLiteral("Подписка истекла. Продлите подписку."));
    QVERIFY(!f.controller->state().binding);

    f.server.failNext(QStringLiteral("*"), 10, 500);
    f.run(TestProbe<DeviceSetupController>::bindDevice(*f.controller, QString(),
                                                       QStringLiteral("computer")));
    QCOMPARE(f.controller->state().errorText.value_or(""),
             QStringLiteral("Ошибка привязки. Попробуйте позже."));
    QVERIFY(f.session.calls.isEmpty());
  }

  void unbindFailureIsShown() {
    Fixture f;
    f.run(TestProbe<DeviceSetupController>::unbindDevice(*f.controller,
                                                         QStringLiteral("no-such-device")));
    QVERIFY(f.controller->state().errorText.value_or("").startsWith("Ошибка отвязки: "));
  }
};

QTEST_GUILESS_MAIN(TestSetupBinding)
#include "tst_setup_binding.moc"
