/*
 * Drives the notification inbox and the unread support counter against a local backend in virtual
 * time, checking when they send a request and what a refused one leaves behind. The notifier tests
 * sign a user in, queue server data or failures, create a notifier and let the fetch that creation
 * starts finish. They then compare the server's request counts with the notifier's state. Whatever
 * that first fetch should meet has to be queued before the notifier is made.
 */
#include "features/notifications/inbox_staleness.h"
#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "session_fixture.h"
#include "support/check.h"

#include <QtTest>

using namespace lirano;
using namespace std::chrono_literals;

namespace {

const QString listPath = QStringLiteral("/notifications/my");
const QString unreadPath = QStringLiteral("/support/unread-count");

// The constructor signs the user in, so a session exists before a test can create a notifier and
// set off its first fetch.
struct InboxFixture : test::SessionFixture {
  int userId = -1;
  InboxFixture() { userId = signedInUser(); }

  // Returns null when the creation fetch does not finish in time, so callers check the pointer
  // before using it.
  std::unique_ptr<NotificationsNotifier> makeInbox() {
    auto n = std::make_unique<NotificationsNotifier>(*api, env.clock);
    if (!waitForCreationFetch(listPath))
      return nullptr;
    return n;
  }
  std::unique_ptr<SupportUnreadNotifier> makeUnread() {
    auto n = std::make_unique<SupportUnreadNotifier>(*api, env.clock);
    if (!waitForCreationFetch(unreadPath))
      return nullptr;
    return n;
  }
  // Creation starts a fetch without waiting; let it land (or fail): the client marks the clock
  // busy while a request is out.
  [[nodiscard]] bool waitForCreationFetch(const QString &path) {
    // Both conditions are needed: the count rises while the answer may still be on its way, and no
    // work is pending before the request goes out. The count is cumulative, so this proves a
    // creation fetch only for the first notifier on a path in each fixture.
    VERIFY_OR_FALSE(test::waitUntil(
        [&] { return server.requestCount(path) > 0 && env.clock.pendingOutsideWork() == 0; }));
    return true;
  }
};

} // namespace

class TestInbox : public QObject {
  Q_OBJECT

private slots:
  // Fractions of a second are dropped before the comparison: 30.999 s counts as 30 and is fresh,
  // 31.000 s is the first stale age.
  void stalenessByWholeSeconds() {
    const QDateTime t0(QDate(2026, 4, 1), QTime(9, 0));
    QVERIFY(!InboxStaleness::isStale(t0, t0.addMSecs(30'900)));
    QVERIFY(InboxStaleness::isStale(t0, t0.addMSecs(31'000)));
    QVERIFY(!InboxStaleness::isStale(t0, t0.addMSecs(30'999)));
    QVERIFY(InboxStaleness::isStale(InboxStaleness::neverFetched(), t0));
  }

  void refreshIfStaleFollowsTheClock() {
    InboxFixture f;
    f.server.addNotification(f.userId, QStringLiteral("✅ Оплата прошла"),
                             QStringLiteral("Спасибо"));
    auto inbox = f.makeInbox();
    QVERIFY(inbox);
    QCOMPARE(f.server.requestCount(listPath), 1);
    QCOMPARE(inbox->state().size(), 1);
    QCOMPARE(inbox->lastFetch(), f.env.clock.now());

    f.env.clock.advance(30'900ms);
    f.run(inbox->refreshIfStale());
    QCOMPARE(f.server.requestCount(listPath), 1); // 30.9 s: fresh
    // The age is 30.9 + 0.1 = 31 s only because the skipped check left the fetch time alone; had
    // it moved the time, the age here would be 0.1 s.
    f.env.clock.advance(100ms);
    f.run(inbox->refreshIfStale());
    QCOMPARE(f.server.requestCount(listPath), 2); // 31 s: stale
  }

  // Before any successful fetch the time lies in 2000: the first check always fetches.
  void firstRefreshAlwaysFetches() {
    InboxFixture f;
    f.server.failNext(listPath, 1, 500);
    f.server.failNext(unreadPath, 1, 500);
    auto inbox = f.makeInbox();
    QVERIFY(inbox);
    auto unread = f.makeUnread();
    QVERIFY(unread);
    QCOMPARE(inbox->lastFetch(), InboxStaleness::neverFetched());
    QCOMPARE(unread->lastFetch(), InboxStaleness::neverFetched());
    f.run(inbox->refreshIfStale());
    f.run(unread->refreshIfStale());
    // The refused creation fetch plus this one. The clock has not moved in between, so a failure
    // that stamped the time would have left the count at 1.
    QCOMPARE(f.server.requestCount(listPath), 2);
    QCOMPARE(f.server.requestCount(unreadPath), 2);
    QCOMPARE(inbox->lastFetch(), f.env.clock.now());
  }

  // Local state changes only once the server has accepted the call, so each action is refused once
  // and then repeated.
  void confirmedMarksAndDelete() {
    InboxFixture f;
    const int a = f.server.addNotification(f.userId, QStringLiteral("A"), QStringLiteral("a"));
    const int b = f.server.addNotification(f.userId, QStringLiteral("B"), QStringLiteral("b"));
    auto inbox = f.makeInbox();
    QVERIFY(inbox);
    QCOMPARE(inbox->unreadCount(), 2);

    // A refused mark changes nothing.
    f.server.failNext(QStringLiteral("/notifications/%1/read").arg(a), 1, 500);
    f.run(inbox->markRead(a));
    QCOMPARE(inbox->unreadCount(), 2);
    f.run(inbox->markRead(a));
    QCOMPARE(inbox->unreadCount(), 1);
    for (const auto &n : inbox->state())
      QCOMPARE(n.isRead, n.id == a);

    f.server.failNext(QStringLiteral("/notifications/%1").arg(b), 1, 500);
    f.run(inbox->deleteNotification(b));
    QCOMPARE(inbox->state().size(), 2); // the swipe failed: the item stays
    f.run(inbox->deleteNotification(b));
    QCOMPARE(inbox->state().size(), 1);
    QCOMPARE(inbox->state().first().id, qint64(a));
  }

  void markAllReadSendsNothingWhenAllAreRead() {
    InboxFixture f;
    auto empty = f.makeInbox();
    QVERIFY(empty);
    f.run(empty->markAllRead()); // an empty inbox counts as read
    QCOMPARE(f.server.requestCount(QStringLiteral("/notifications/read-all")), 0);

    f.server.addNotification(f.userId, QStringLiteral("A"), QStringLiteral("a"));
    f.server.addNotification(f.userId, QStringLiteral("B"), QStringLiteral("b"));
    // No virtual time has passed since creation, so this relies on refresh() fetching whatever the
    // age.
    f.run(empty->refresh());
    f.server.failNext(QStringLiteral("/notifications/read-all"), 1, 500);
    f.run(empty->markAllRead());
    QCOMPARE(empty->unreadCount(), 2);
    f.run(empty->markAllRead());
    QCOMPARE(empty->unreadCount(), 0);
    // Refused requests count too: one failed, one succeeded. The next call finds nothing unread
    // and leaves the count at 2.
    QCOMPARE(f.server.requestCount(QStringLiteral("/notifications/read-all")), 2);
    f.run(empty->markAllRead());
    QCOMPARE(f.server.requestCount(QStringLiteral("/notifications/read-all")), 2);
    QCOMPARE(int(empty->state().size()), 2);
    QCOMPARE(empty->unreadCount(), 0);
  }

  void supportUnreadCount() {
    InboxFixture f;
    f.server.addSupportMessage(f.userId, QStringLiteral("admin"), QStringLiteral("Здравствуйте"));
    f.server.addSupportMessage(f.userId, QStringLiteral("admin"), QStringLiteral("Ответ"));
    f.server.addSupportMessage(f.userId, QStringLiteral("user"), QStringLiteral("Вопрос"));
    auto unread = f.makeUnread();
    QVERIFY(unread);
    // Only the two admin messages count; the user's own does not.
    QCOMPARE(unread->count(), 2);

    // The start-up count is a fresh fetch: no request within 30 s.
    f.env.clock.advance(40s);
    unread->setFromStartup(5);
    QCOMPARE(unread->count(), 5);
    f.env.clock.advance(30s);
    // Creation was 70 s ago but setFromStartup() 30 s ago, so the age runs from the latter. One
    // second later it is 31 s, and the fetch replaces 5 with the server's 2.
    f.run(unread->refreshIfStale());
    QCOMPARE(f.server.requestCount(unreadPath), 1);
    f.env.clock.advance(1s);
    f.run(unread->refreshIfStale());
    QCOMPARE(f.server.requestCount(unreadPath), 2);
    QCOMPARE(unread->count(), 2);

    // A failure keeps the count and the time.
    const QDateTime last = unread->lastFetch();
    // Moves the clock so that a failed fetch that stamped the time would show up as a difference
    // from `last`.
    f.env.clock.advance(40s);
    f.server.failNext(unreadPath, 1, 500);
    f.run(unread->refresh());
    QCOMPARE(unread->count(), 2);
    QCOMPARE(unread->lastFetch(), last);
  }
};

QTEST_GUILESS_MAIN(TestInbox)
#include "tst_inbox.moc"
