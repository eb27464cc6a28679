/*
 * Checks when subscription notices appear and how push messages are shown and stored, with a
 * recording notifier in place of the real desktop and a clock moved by hand. The store is the
 * shared state: tests put a cached profile or an old list into it, then the background worker or
 * the reminder reads it and passes any due notice through NotificationService to the notifier. The
 * service has to be initialised before it can show anything. Tests that use the reminder do this
 * themselves, while the worker needs no such call from its caller.
 */
#include "core/models/json_decode.h"
#include "core/notifications/background_worker.h"
#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "core/notifications/subscription_reminder.h"
#include "core/storage/pref_keys.h"
#include "support/probes.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QtTest>

using namespace lirano;
using lirano::test::runTask;

namespace {

// Both units are in seconds because cacheUserExpiring passes its argument to addSecs.
constexpr qint64 hour = 3600;
constexpr qint64 day = 24 * hour;

// Member order matters: members are built from top to bottom, and service is built from desktop,
// worker from env and service.
struct Fixture {
  test::TestEnv env;
  RecordingDesktopNotifier desktop;
  NotificationService service{desktop};
  BackgroundWorker worker{*env.store, *env.secure, service, env.clock};

  // Stores a profile whose expiry is counted from the fixture's clock at the moment of the call,
  // so a later advance shortens the time left. A negative argument gives an expiry in the past,
  // and a second call replaces the first profile.
  void cacheUserExpiring(qint64 secondsFromNow) {
    Json user = {{"id", 7}, {"username", "ivan"}, {"email", "ivan@example.org"}};
    user["subscription_expires_at"] =
        toStd(formatIsoTimestamp(env.clock.now().addSecs(secondsFromNow)));
    env.store->setString(keys::cachedUserForNotifications, dumpJson(user));
  }
  // Dereferences both results unchecked, so call it only once a readable list is in the store.
  Json recorded() const { return *parseJson(*env.store->getString(keys::appNotifications)); }
};

// The two warnings share id 100, while the expiry notice has its own id 101.
const Notice ending{100, QStringLiteral("Подписка заканчивается"),
                    QStringLiteral("Осталось 3 дня. Продлите подписку, чтобы не потерять доступ.")};
const Notice tomorrow{
    100, QStringLiteral("Подписка заканчивается завтра"),
    QStringLiteral("Остался 1 день. Продлите подписку, чтобы не потерять доступ.")};
const Notice expired{101, QStringLiteral("Подписка истекла"),
                     QStringLiteral("Продлите подписку для продолжения работы VPN.")};

} // namespace

// The optional notices are columns of the dayRules table, and QtTest needs a meta type for a
// column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<Notice>)

class TestNotificationService : public QObject {
  Q_OBJECT

private slots:
  // Before init, show throws instead of initialising by itself. A second init does not reach the
  // notifier again, hence the single call counted below.
  void identityAndInitOnce() {
    Fixture f;
    QVERIFY_THROWS_EXCEPTION(NotificationError, runTask(f.service.show(ending)));
    runTask(f.service.init());
    runTask(f.service.init());
    QCOMPARE(f.desktop.initializeCalls, 1);
    QCOMPARE(f.desktop.identity->appName, QStringLiteral("ЛираноVPN"));
    QCOMPARE(f.desktop.identity->appUserModelId, QStringLiteral("ror.avirivari.zer"));
    QCOMPARE(f.desktop.identity->activationGuid,
             QStringLiteral("d3b5a6f1-2c4e-4a8b-9d0f-1e2a3b4c5d6e"));
    runTask(f.service.show(QStringLiteral("T"), QStringLiteral("B"), 103));
    QCOMPARE(f.desktop.shown, QList<Notice>({{103, "T", "B"}}));
    // A refusal by the notifier comes back to the caller of show as the same exception type as a
    // missing init.
    f.desktop.refuseShow = true;
    QVERIFY_THROWS_EXCEPTION(NotificationError, runTask(f.service.show(ending)));
  }

  // Both checks count whole days toward zero; only the background one knows "tomorrow".
  void dayRules_data() {
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<std::optional<Notice>>("background");
    QTest::addColumn<std::optional<Notice>>("twelveHour");
    const std::optional<Notice> none;
    QTest::newRow("3 d 5 h") << 3 * day + 5 * hour << std::optional(ending)
                             << std::optional(ending);
    // 2 d 23 h counts as 2 days. Rounding to the nearest day would make it 3 and raise the
    // "ending" notice.
    QTest::newRow("2 d 23 h") << 2 * day + 23 * hour << none << none;
    QTest::newRow("1 d 2 h") << day + 2 * hour << std::optional(tomorrow) << none;
    // Ten hours count as 0 whole days, which both checks treat like an expiry in the past.
    QTest::newRow("10 h") << 10 * hour << std::optional(expired) << std::optional(expired);
    QTest::newRow("5 d past") << -5 * day << std::optional(expired) << std::optional(expired);
    QTest::newRow("4 d") << 4 * day + 1 << none << none;
  }
  void dayRules() {
    QFETCH(qint64, secondsLeft);
    QFETCH(std::optional<Notice>, background);
    QFETCH(std::optional<Notice>, twelveHour);

    // Each path gets its own fixture, so that the notices of one cannot show up in the recorder of
    // the other.
    Fixture f;
    f.cacheUserExpiring(secondsLeft);
    QVERIFY(runTask(f.worker.onBackgroundTask(BackgroundWorker::subscriptionCheckTask, {})));
    QCOMPARE(f.desktop.shown, background ? QList<Notice>{*background} : QList<Notice>{});

    Fixture g;
    g.cacheUserExpiring(secondsLeft);
    runTask(g.service.init());
    SubscriptionReminder reminder(*g.env.store, g.service, g.env.clock);
    // Runs the check directly through the probe, without starting the timer or moving the clock.
    runTask(TestProbe<SubscriptionReminder>::checkSubscriptionWindows(reminder));
    QCOMPARE(g.desktop.shown, twelveHour ? QList<Notice>{*twelveHour} : QList<Notice>{});
  }

  void backgroundTaskOutcomes() {
    Fixture f;
    // Another task name: success, nothing touched.
    QVERIFY(runTask(f.worker.onBackgroundTask(QStringLiteral("somethingElse"), {})));
    // No cached profile: success without a notice.
    QVERIFY(runTask(f.worker.onBackgroundTask(BackgroundWorker::subscriptionCheckTask, {})));
    // Neither call above gets as far as initialising the desktop.
    QCOMPARE(f.desktop.initializeCalls, 0);
    // An expiry that does not parse only skips the notice.
    f.env.store->setString(keys::cachedUserForNotifications,
                           QStringLiteral(R"({"subscription_expires_at":"скоро"})"));
    QVERIFY(runTask(f.worker.onBackgroundTask(BackgroundWorker::subscriptionCheckTask, {})));
    f.env.store->setString(keys::cachedUserForNotifications,
                           QStringLiteral(R"({"subscription_expires_at":null})"));
    QVERIFY(runTask(f.worker.onBackgroundTask(BackgroundWorker::subscriptionCheckTask, {})));
    // Covers the four successful runs so far; the failing ones follow after it.
    QVERIFY(f.desktop.shown.isEmpty());
    // A malformed profile fails the task.
    f.env.store->setString(keys::cachedUserForNotifications, QStringLiteral("[1,2"));
    QVERIFY(!runTask(f.worker.onBackgroundTask(BackgroundWorker::subscriptionCheckTask, {})));
    // A refused notice fails it too.
    f.cacheUserExpiring(10 * hour);
    // With 10 hours left a notice is due, so the run reaches the refusing notifier.
    f.desktop.refuseShow = true;
    QVERIFY(!runTask(f.worker.onBackgroundTask(BackgroundWorker::subscriptionCheckTask, {})));
  }

  void reminderRunsEveryTwelveHours() {
    Fixture f;
    runTask(f.service.init());
    SubscriptionReminder reminder(*f.env.store, f.service, f.env.clock);
    // 3 d 13 h minus the 12 hours to the first tick leaves 3 d 1 h, which is 3 whole days and so
    // the "ending" notice.
    f.cacheUserExpiring(3 * day + 13 * hour);
    reminder.start();
    QVERIFY(reminder.isRunning());
    f.env.clock.advance(std::chrono::hours(11) + std::chrono::minutes(59));
    QVERIFY(f.desktop.shown.isEmpty()); // no check at start
    f.env.clock.advance(std::chrono::minutes(1));
    QCOMPARE(f.desktop.shown, QList<Notice>{ending});
    // Unreadable text and a refused notice end a tick quietly; the timer keeps going.
    f.env.store->setString(keys::cachedUserForNotifications, QStringLiteral("not json"));
    // Second tick, 24 hours after the start, with the unreadable profile in place.
    f.env.clock.advance(std::chrono::hours(12));
    f.cacheUserExpiring(-day);
    f.desktop.refuseShow = true;
    f.env.clock.advance(std::chrono::hours(12));
    f.desktop.refuseShow = false;
    // Fourth tick. The expiry was one day past when cached 24 hours ago, so it is now two days
    // past and the notice is still due.
    f.env.clock.advance(std::chrono::hours(12));
    QCOMPARE(f.desktop.shown, QList<Notice>({ending, expired}));
    QVERIFY(reminder.isRunning());
  }

  // Without a notification part the title falls back to the app name and the body stays empty, yet
  // the message is both shown and recorded.
  void pushWithoutNotificationPart() {
    Fixture f;
    PushMessage m;
    m.data.insert(QStringLiteral("type"), QStringLiteral("news"));
    runTask(f.worker.onPushMessage(m));
    QCOMPARE(f.desktop.shown.size(), 1);
    QCOMPARE(f.desktop.shown[0].title, QStringLiteral("ЛираноVPN"));
    QCOMPARE(f.desktop.shown[0].body, QString());
    // Push notices keep clear of ids 100 to 103, the range in which the subscription notices have
    // 100 and 101.
    QVERIFY(f.desktop.shown[0].id < 100 || f.desktop.shown[0].id > 103);
    const Json list = f.recorded();
    QCOMPARE(list.size(), size_t(1));
    const Json &e = list[0];
    // Checks that keys keep their insertion order; sorted keys would start with "body".
    std::vector<std::string> keysInOrder;
    for (auto it = e.begin(); it != e.end(); ++it)
      keysInOrder.push_back(it.key());
    QCOMPARE(keysInOrder, (std::vector<std::string>{"title", "body", "timestamp", "isRead"}));
    QCOMPARE(e["body"].get<std::string>(), std::string());
    QCOMPARE(e["isRead"].get<bool>(), false);
    const auto stamp = parseIsoTimestamp(fromStd(e["timestamp"].get<std::string>()));
    QVERIFY(stamp);
    QCOMPARE(*stamp, f.env.clock.now());
    // The config keys stay untouched by other types.
    QVERIFY(!f.env.store->contains(keys::configUpdatePending));
  }

  void recordedListKeepsFiftyNewestFirst() {
    Fixture f;
    Json list = Json::array();
    // The list starts full, with "old 1" as its newest entry. The push goes in front and "old 50"
    // drops off the end, so "old 49" becomes the last.
    for (int i = 1; i <= 50; ++i)
      list.push_back({{"title", "old " + std::to_string(i)},
                      {"body", "b"},
                      {"timestamp", "2026-01-01T00:00:00.000"},
                      {"isRead", false}});
    f.env.store->setString(keys::appNotifications, dumpJson(list));
    PushMessage m;
    m.notification = PushMessage::Notification{QStringLiteral("Новость"), QStringLiteral("Текст")};
    runTask(f.worker.onPushMessage(m));
    const Json after = f.recorded();
    QCOMPARE(after.size(), size_t(50));
    QCOMPARE(after.front()["title"].get<std::string>(), std::string("Новость"));
    QCOMPARE(after.front()["body"].get<std::string>(), std::string("Текст"));
    QCOMPARE(after[1]["title"].get<std::string>(), std::string("old 1"));
    QCOMPARE(after.back()["title"].get<std::string>(), std::string("old 49"));
    QCOMPARE(f.desktop.shown.front().title, QStringLiteral("Новость"));
  }

  // The config update has to take effect before the notice is attempted. If the order were
  // reversed, the refusal would throw first and the old connection key would stay in use.
  void configUpdateSurvivesRefusedNotice() {
    Fixture f;
    f.env.store->setString(keys::mainConnectionKey, QStringLiteral("vless://old"));
    // A key sits both in the store and in the secure cache, so the test can see that the update
    // clears the two of them.
    runTask(f.env.secure->saveKeyCache(Json{{"connection_key", "vless://cached"}}));
    f.desktop.refuseShow = true;
    PushMessage m;
    m.data.insert(QStringLiteral("type"), QStringLiteral("config_update"));
    QVERIFY_THROWS_EXCEPTION(NotificationError, runTask(f.worker.onPushMessage(m)));
    QCOMPARE(f.env.store->getBool(keys::configUpdatePending), std::optional<bool>(true));
    QVERIFY(!f.env.store->contains(keys::mainConnectionKey));
    QCOMPARE(runTask(f.env.secure->getKeyCache()), std::optional<Json>());
    QVERIFY(!f.env.store->contains(keys::appNotifications)); // not shown, not recorded
  }

  void unreadableRecordedListIsLeftAlone() {
    Fixture f;
    f.env.store->setString(keys::appNotifications, QStringLiteral("{broken"));
    runTask(f.worker.onPushMessage(PushMessage{}));
    QCOMPARE(f.desktop.shown.size(), 1);
    // Compares the raw text, because recorded() needs a readable list. The push is shown, but the
    // broken text is not replaced by a new list with one entry.
    QCOMPARE(*f.env.store->getString(keys::appNotifications), QStringLiteral("{broken"));
  }
};

// No GUI application is needed here. The moc include below is required because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notification_service.moc"
