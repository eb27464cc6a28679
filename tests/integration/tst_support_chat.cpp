// The support chat against the reference backend: optimistic sends, retries, polling with
// local entries, the cache, a restart with an unsent message, and the administrator's side.

#include "features/notifications/support_unread_notifier.h"
#include "features/support/admin_chats_notifier.h"
#include "features/support/support_chat_cache.h"
#include "features/support/support_chat_notifier.h"
#include "features/support/support_image.h"
#include "session_fixture.h"
#include "support/check.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

using namespace lirano;
using namespace std::chrono_literals;

namespace {

const QString messagesPath = QStringLiteral("/support/messages");
const QString sendPath = QStringLiteral("/support/send");
const QString uploadSendPath = QStringLiteral("/upload/support/send");

QByteArray pngBytes(const QSize &size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor(30, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A second signed-in party (the administrator) with its own storage and client.
struct OtherParty : test::TestClient {
  OtherParty(dev::DevServer &server, const QString &user, const QString &password)
      : TestClient(server, test::ClientOptions{.wallTimeNow = true}) {
    logIn(user, password);
  }
  ~OtherParty() {
    test::waitUntil([this] { return env.clock.pendingOutsideWork() == 0; }, 5000);
  }
};

SupportMessage lastOf(const SupportChatNotifier &chat) {
  return chat.state().messages.constLast();
}

struct ChatFixture : test::SessionFixture {
  int userId = -1;
  ChatFixture() { userId = signedInUser(); }

  std::unique_ptr<SupportChatNotifier> makeChat(ApiClient &client, PreferenceStore &store,
                                                Clock &clock,
                                                std::optional<qint64> chatUser = std::nullopt) {
    return std::make_unique<SupportChatNotifier>(SupportChatDeps{client, store, clock, chatUser});
  }
  std::unique_ptr<SupportChatNotifier> openChat() {
    auto chat = makeChat(*api, *env.store, env.clock);
    chat->open();
    if (!settle(*chat))
      return nullptr;
    return chat;
  }
  // Lets started work land (or fail).
  [[nodiscard]] bool settle(SupportChatNotifier &chat) {
    VERIFY_OR_FALSE(test::waitUntil(
        [&] { return !chat.state().loading && env.clock.pendingOutsideWork() == 0; }));
    return true;
  }
};

} // namespace

class TestSupportChat : public QObject {
  Q_OBJECT

private slots:
  // Text and a picked PNG go out; the PNG travels as a JPEG the backend stores as one; the
  // local bubbles turn into the server's messages.
  void sendsTextAndImage() {
    ChatFixture f;
    auto chat = f.openChat();
    QVERIFY(chat);
    QVERIFY(chat->state().messages.isEmpty());
    f.server.clearRequestLog();

    QVERIFY(!chat->sendText(QStringLiteral("   ")));
    QVERIFY(chat->state().messages.isEmpty());

    QSignalSpy scrolled(chat.get(), &SupportChatNotifier::scrollToBottomRequested);
    QVERIFY(chat->sendText(QStringLiteral("  Не подключается  ")));
    QCOMPARE(lastOf(*chat).status, MessageStatus::sending);
    QVERIFY(lastOf(*chat).id < 0);
    QCOMPARE(lastOf(*chat).sender, QStringLiteral("user"));
    QCOMPARE(scrolled.size(), 1);
    QVERIFY(f.settle(*chat));
    QCOMPARE(lastOf(*chat).status, MessageStatus::sent);
    QVERIFY(lastOf(*chat).id > 0);
    QCOMPARE(lastOf(*chat).text, QStringLiteral("Не подключается"));
    const QJsonObject body =
        QJsonDocument::fromJson(
            f.server.requestLog(sendPath).constFirst().value("body").toString().toUtf8())
            .object();
    QCOMPARE(body.value("text").toString(), QStringLiteral("Не подключается"));

    const auto jpeg = SupportImage::prepare(pngBytes({2000, 1000}));
    QVERIFY(jpeg);
    chat->sendImage(*jpeg, SupportImage::uploadName(QStringLiteral("C:\\shots\\screen.png")),
                    QStringLiteral(" "));
    QVERIFY(lastOf(*chat).localImageData);
    QVERIFY(!lastOf(*chat).text);
    QVERIFY(f.settle(*chat));
    QCOMPARE(lastOf(*chat).status, MessageStatus::sent);
    QVERIFY(lastOf(*chat).imageUrl && lastOf(*chat).imageUrl->endsWith(QStringLiteral(".jpg")));
    QVERIFY(!lastOf(*chat).localImageData);
    QCOMPARE(f.server.storedImageCount(), 1);
    QCOMPARE(f.server.requestCount(uploadSendPath), 1);
    // Both are kept for the next opening.
    const auto cached = SupportChatCache::decode(*f.env.store->getString("support_cache_user"));
    QVERIFY(cached);
    QCOMPARE(cached->size(), 2);
  }

  // A refused send leaves a failed bubble; a 429 says why; a retry keeps the bubble's id
  // until the server's message replaces it.
  void failedSendIsRetried() {
    ChatFixture f;
    auto chat = f.openChat();
    QVERIFY(chat);
    QSignalSpy snacks(chat.get(), &SupportChatNotifier::snackRequested);

    f.server.failNext(sendPath, 1, 500);
    chat->sendText(QStringLiteral("Первое"));
    QVERIFY(f.settle(*chat));
    QCOMPARE(lastOf(*chat).status, MessageStatus::failed);
    QCOMPARE(snacks.size(), 0);

    f.server.failNext(sendPath, 1, 429);
    const qint64 localId = lastOf(*chat).id;
    chat->retry(localId);
    QCOMPARE(lastOf(*chat).status, MessageStatus::sending);
    QVERIFY(f.settle(*chat));
    QCOMPARE(lastOf(*chat).status, MessageStatus::failed);
    QCOMPARE(lastOf(*chat).id, localId);
    QCOMPARE(snacks.size(), 1);
    QCOMPARE(snacks.at(0).at(0).toString(), QStringLiteral("Injected failure"));

    chat->retry(localId);
    QVERIFY(f.settle(*chat));
    QCOMPARE(lastOf(*chat).status, MessageStatus::sent);
    QVERIFY(lastOf(*chat).id > 0);
    QCOMPARE(f.server.requestCount(sendPath), 3);

    // A sent message is not sent again.
    chat->retry(lastOf(*chat).id);
    QVERIFY(f.settle(*chat));
    QCOMPARE(f.server.requestCount(sendPath), 3);
  }

  // Every 15 seconds the server's list comes back with the local entries after it; news from
  // the other side scrolls, a poll with nothing new does not.
  void pollMergesLocalEntries() {
    ChatFixture f;
    f.server.addSupportMessage(f.userId, QStringLiteral("user"), QStringLiteral("Вопрос"));
    auto chat = f.openChat();
    QVERIFY(chat);
    QCOMPARE(chat->state().messages.size(), 1);
    f.server.failNext(sendPath, 1, 500);
    chat->sendText(QStringLiteral("Не ушло"));
    QVERIFY(f.settle(*chat));
    QSignalSpy scrolled(chat.get(), &SupportChatNotifier::scrollToBottomRequested);

    const int loads = f.server.requestCount(messagesPath);
    f.env.clock.advance(15s);
    QVERIFY(f.settle(*chat));
    QCOMPARE(f.server.requestCount(messagesPath), loads + 1);
    QCOMPARE(chat->state().messages.size(), 2);
    QCOMPARE(scrolled.size(), 0);

    f.server.addSupportMessage(f.userId, QStringLiteral("admin"), QStringLiteral("Ответ"));
    f.env.clock.advance(15s);
    QVERIFY(f.settle(*chat));
    const auto &list = chat->state().messages;
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(1).text, QStringLiteral("Ответ"));
    QCOMPARE(list.at(2).status, MessageStatus::failed);
    QCOMPARE(scrolled.size(), 1);
    // The support answer was marked read by this load.
    QVERIFY(test::waitUntil(
        [&] { return f.server.requestCount(QStringLiteral("/support/messages/2/read")) == 1; }));
  }

  // The cache shows at once (no spinner) while the server is slow or away; an answer that came
  // first is never replaced by the cache.
  void cacheShownAtOnceButNeverOverTheServer() {
    ChatFixture f;
    SupportMessage old;
    old.id = 1;
    old.userId = f.userId;
    old.sender = QStringLiteral("admin");
    old.text = QStringLiteral("Из кэша");
    old.createdAt = f.env.clock.now();
    f.env.store->setString(QStringLiteral("support_cache_user"), SupportChatCache::encode({old}));
    f.server.addSupportMessage(f.userId, QStringLiteral("user"), QStringLiteral("С сервера"));

    f.server.failNext(messagesPath, 1, 503);
    auto chat = f.makeChat(*f.api, *f.env.store, f.env.clock);
    chat->open();
    QVERIFY(!chat->state().loading);
    QCOMPARE(chat->state().messages.constFirst().text, QStringLiteral("Из кэша"));
    QVERIFY(f.settle(*chat));
    QCOMPARE(chat->state().messages.constFirst().text, QStringLiteral("Из кэша"));
    f.env.clock.advance(15s); // polling goes on
    QVERIFY(f.settle(*chat));
    QCOMPARE(chat->state().messages.constFirst().text, QStringLiteral("С сервера"));

    auto second = f.makeChat(*f.api, *f.env.store, f.env.clock);
    f.run(second->load());
    f.env.store->setString(QStringLiteral("support_cache_user"), SupportChatCache::encode({old}));
    second->loadCache();
    QCOMPARE(second->state().messages.size(), 1);
    QCOMPARE(second->state().messages.constFirst().text, QStringLiteral("С сервера"));
  }

  // A message still sending when the window went away is shown failed at the next opening,
  // picture included, and can be sent from there.
  void unsentEntryComesBackFailedAfterRestart() {
    ChatFixture f;
    {
      auto chat = f.openChat();
      QVERIFY(chat);
      f.server.setLatency(uploadSendPath, 1500);
      chat->sendImage(*SupportImage::prepare(pngBytes({64, 64})), QStringLiteral("a.jpg"),
                      QStringLiteral("Скриншот"));
      QCOMPARE(lastOf(*chat).status, MessageStatus::sending);
    } // the screen closes mid-send
    f.server.resetFaults();
    QVERIFY(test::waitUntil([&] { return f.env.clock.pendingOutsideWork() == 0; }));
    QVERIFY(f.env.store->flush());                   // this run's writes end as it closes
    PreferenceStore reread(f.env.store->filePath()); // what the next run reads from disk

    f.server.failNext(messagesPath, 1, 503);
    auto chat = f.makeChat(*f.api, reread, f.env.clock);
    chat->open();
    QVERIFY(f.settle(*chat));
    const SupportMessage restored = lastOf(*chat);
    QCOMPARE(restored.status, MessageStatus::failed);
    QCOMPARE(restored.text, QStringLiteral("Скриншот"));
    QVERIFY(restored.localImageData);

    const int before = f.server.storedImageCount();
    chat->retry(restored.id);
    QVERIFY(f.settle(*chat));
    QCOMPARE(lastOf(*chat).status, MessageStatus::sent);
    QCOMPARE(f.server.storedImageCount(), before + 1);
  }

  // The administrator sees the user's chat, answers it; the user sees the answer and the
  // unread badge goes away once the chat has been opened.
  void administratorReplyReachesTheUser() {
    ChatFixture f;
    auto userChat = f.openChat();
    QVERIFY(userChat);
    userChat->sendText(QStringLiteral("Помогите"));
    QVERIFY(f.settle(*userChat));
    userChat.reset();

    OtherParty admin(f.server, QStringLiteral("admin"), QStringLiteral("admin-dev-pass"));
    AdminChatsNotifier list(*admin.api, admin.env.clock);
    list.open();
    QVERIFY(test::waitUntil([&] { return !list.state().loading; }));
    QCOMPARE(list.state().chats.size(), 1);
    QCOMPARE(list.state().chats.constFirst().unreadCount, 1);

    auto adminChat = f.makeChat(*admin.api, *admin.env.store, admin.env.clock, f.userId);
    adminChat->open();
    QVERIFY(test::waitUntil([&] { return !adminChat->state().loading; }));
    SupportMessage fromSupport;
    fromSupport.sender = QStringLiteral("admin");
    QVERIFY(adminChat->isOwn(fromSupport));
    QVERIFY(admin.env.store->getString(QStringLiteral("support_cache_admin_%1").arg(f.userId)));
    adminChat->sendText(QStringLiteral("Уже чиним"));
    QVERIFY(test::waitUntil([&] {
      return lastOf(*adminChat).status == MessageStatus::sent &&
             admin.env.clock.pendingOutsideWork() == 0;
    }));
    QCOMPARE(lastOf(*adminChat).sender, QStringLiteral("admin"));
    adminChat.reset();

    f.run(list.load()); // back on the list: the chat was read there
    QCOMPARE(list.state().chats.constFirst().unreadCount, 0);
    QCOMPARE(list.state().chats.constFirst().lastMessageSender, QStringLiteral("admin"));

    SupportUnreadNotifier badge(*f.api, f.env.clock);
    QVERIFY(test::waitUntil([&] { return badge.count() == 1; }));
    auto chat = f.openChat();
    QVERIFY(chat);
    QCOMPARE(lastOf(*chat).text, QStringLiteral("Уже чиним"));
    QVERIFY(test::waitUntil([&] { return f.env.clock.pendingOutsideWork() == 0; }));
    f.run(badge.refresh());
    QCOMPARE(badge.count(), 0);
  }

  // Warm-ups reach both endpoints at most once per 30 seconds.
  void warmUpAtMostEvery30Seconds() {
    ChatFixture f;
    auto chat = f.openChat();
    QVERIFY(chat);
    QCOMPARE(f.server.requestCount(QStringLiteral("/health")), 1);
    QCOMPARE(f.server.requestCount(QStringLiteral("/upload/health")), 1);
    chat->warmUp();
    f.env.clock.advance(29s);
    chat->warmUp();
    QVERIFY(f.settle(*chat));
    QCOMPARE(f.server.requestCount(QStringLiteral("/health")), 1);
    f.env.clock.advance(2s);
    chat->warmUp();
    QVERIFY(f.settle(*chat));
    QCOMPARE(f.server.requestCount(QStringLiteral("/health")), 2);
    QCOMPARE(f.server.requestCount(QStringLiteral("/upload/health")), 2);
  }
};

QTEST_MAIN(TestSupportChat)
#include "tst_support_chat.moc"
