// The support chat, the administrators' chat list and the notice screen, loaded offscreen on
// the real QML against the reference backend; one screenshot per state.

#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/support/admin_chats_notifier.h"
#include "features/support/support_chat_notifier.h"
#include "features/support/support_image.h"
#include "integration/session_fixture.h"
#include "support/check.h"
#include "ui/components/engine_setup.h"
#include "ui/screen_harness.h"
#include "ui/scripted_session.h"
#include "ui/session/app_ui_context.h"

#include <QAbstractListModel>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace lirano;

namespace {

// The host window stands in for the program's shell. `open()` and a screen's own pushes both go
// through `PageStack`, whose signals come back to the `Connections` block that drives the
// `StackView`. `urls` mirrors the stack so that a pop can tell `PageStack` which page closed, so
// both must grow and shrink together. The depth check keeps the first screen: Escape does nothing
// with one page and pops with two.
const QByteArray kHost = R"(
import QtQuick
import QtQuick.Controls.Basic
import Lirano.Session
import Lirano.Messaging
Window {
    width: 420; height: 760; visible: true; color: "#0C1424"
    property alias stack: stack
    function open(page, props) { PageStack.push(page, props) }
    StackView { id: stack; anchors.fill: parent; focus: true
        Keys.onEscapePressed: PageStack.pop() }
    Connections {
        target: PageStack
        property var urls: []
        function onPushRequested(page, props) { urls.push(page); stack.push(page, props) }
        function onPopRequested() {
            if (stack.depth > 1) { stack.pop(); PageStack.closed(urls.pop()) }
        }
    }
}
)";

// Paints a gradient so that a scaled or wrongly drawn picture can be told apart in a screenshot.
// The modulo keeps each channel within a byte: red runs from 40 to 219 and blue from 160 to 249,
// whatever the size.
QByteArray pngBytes(const QSize &size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      image.setPixel(x, y, qRgb(40 + x % 180, 90, 160 + y % 90));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// One party's window (user or administrator) with its own storage, client and inbox.
struct Party : test::TestClient {
  // Both notifiers are made in `show()` and not in the constructor, so a Party that is never shown
  // still works as a plain signed-in client.
  std::unique_ptr<NotificationsNotifier> inbox;
  std::unique_ptr<SupportUnreadNotifier> unread;
  test::ScriptedSession session;
  QStringList openedLinks; // what the browser was handed
  std::unique_ptr<UiContext> ui;
  std::unique_ptr<QQmlApplicationEngine> engine;
  // Null until `show()` succeeds. The engine owns the window, so the pointer is dead once `engine`
  // is reset.
  QQuickWindow *window = nullptr;

  // Logs in over the real client first, then scripts the session as authenticated with the user
  // the server returned, so the screens and the requests speak for the same account.
  Party(dev::DevServer &server, const QString &user, const QString &password)
      : TestClient(server, test::ClientOptions{.wallTimeNow = true}) {
    const AuthResponse r = logIn(user, password);
    test::ScriptedSession::Record record;
    record.status = AuthStatus::authenticated;
    record.user = r.user;
    session.set(record);
  }
  // The order matters. The engine goes first because its QML objects use the context, then the
  // context, whose `messaging` hook dereferences the notifiers, and then the notifiers. The wait
  // comes last, while the base class still holds the clock, the store and the client that
  // outstanding work may need; it gives up after 5 seconds.
  ~Party() {
    engine.reset();
    ui.reset();
    inbox.reset();
    unread.reset();
    test::waitUntil([this] { return env.clock.pendingOutsideWork() == 0; }, 5000);
  }
  // Covers only the work the clock counts as outside. A model or an item may still change
  // afterwards, which is why the tests often follow this with a `waitUntil` on the value itself.
  [[nodiscard]] bool idle() {
    VERIFY_OR_FALSE(test::waitUntil([this] { return env.clock.pendingOutsideWork() == 0; }));
    return true;
  }

  // Must succeed before `open()`, `page()` or `click()`, since these use `window`. The notifiers'
  // first requests are let through before any QML exists, so a test can read their counts as soon
  // as this returns.
  bool show() {
    inbox = std::make_unique<NotificationsNotifier>(*api, env.clock);
    unread = std::make_unique<SupportUnreadNotifier>(*api, env.clock);
    VERIFY_OR_FALSE(idle());
    ui = std::make_unique<UiContext>(session, env.clock);
    // The hook runs when the screens ask for it and not here. It captures `this` and dereferences
    // both notifiers at that moment, so they have to exist for as long as the context does.
    ui->messaging = [this]() -> std::optional<MessagingScreenDeps> {
      return MessagingScreenDeps{
          env.clock,
          *inbox,
          *unread,
          QStringLiteral("lirano_support_bot"),
          QStringLiteral("https://t.me"),
          api->uploadEndpoint(),
          [this](std::optional<qint64> chatUserId) {
            // Each call makes a new notifier owned by the caller, so two chat screens never share
            // one. `chatUserId` is passed on untouched.
            return std::make_unique<SupportChatNotifier>(
                SupportChatDeps{*api, *env.store, env.clock, chatUserId});
          },
          [this] { return std::make_unique<AdminChatsNotifier>(*api, env.clock); },
          [this](const QUrl &url) {
            // Records the address in place of starting a browser, and returns true so that the
            // caller sees the link as opened.
            openedLinks << url.toString();
            return true;
          }};
    };
    engine = std::make_unique<QQmlApplicationEngine>();
    lirano::ui::prepareEngine(*engine);
    // `loadData` creates the host window at once, so the engine and the context have to be ready
    // before it.
    ui->attach(*engine);
    engine->loadData(kHost);
    // QML that fails to compile leaves no root object. The caller then gets false here and does
    // not go on to use a null `window`.
    if (engine->rootObjects().isEmpty())
      return false;
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    return window && QTest::qWaitForWindowExposed(window);
  }
  QObject *stack() const { return window->property("stack").value<QObject *>(); }
  // Null until the first screen has been pushed, so the tests check it before they ask for a model
  // right after `open()`.
  QQuickItem *page() const { return stack()->property("currentItem").value<QQuickItem *>(); }
  // Calls the host's QML function by name. Its untyped parameters are `QVariant` on the C++ side,
  // so both arguments are wrapped that way, as the call would not match otherwise.
  void open(const QString &screen, const QVariantMap &props = {}) {
    QMetaObject::invokeMethod(
        window, "open", Q_ARG(QVariant, QStringLiteral("qrc:/qt/qml/Lirano/Messaging/") + screen),
        Q_ARG(QVariant, props));
  }
  // Searches the top page only, so an item on a page covered by another is not found. The result
  // is also null when the object is not a `T`. Menus are popups and not `QQuickItem`s, so the
  // tests look those up with `findIn` directly.
  template <typename T = QQuickItem> T *find(const QString &name) const {
    return qobject_cast<T *>(test::UiHarness::findIn(page(), name));
  }
  // Read afresh from the top page each time, so the result changes with every push and pop. A list
  // pointer taken earlier stays usable while its page is merely covered.
  QObject *model() const { return page()->property("model").value<QObject *>(); }
  QAbstractListModel *list(const char *property) const {
    return model()->property(property).value<QAbstractListModel *>();
  }
  // Sends a real mouse event to the window at the item's centre, so whatever lies on top there
  // receives it. An item 80 by 40 is hit at its own point (40, 20), mapped to the scene. A null
  // item fails the check and does not crash.
  [[nodiscard]] bool click(QQuickItem *item) const {
    VERIFY_OR_FALSE(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  QString shot(const QString &name) const {
    QTest::qWait(300); // animations and pictures settle
    // Pictures go to a `screenshots` folder under `LIRANO_BINARY_DIR`, or under the current
    // directory when that is unset. The name "chat-user-empty" becomes "chat-user-empty.png"
    // there, and an earlier picture of that name is overwritten.
    const QString dir = qEnvironmentVariable("LIRANO_BINARY_DIR", QDir::currentPath()) +
                        QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    window->grabWindow().save(file);
    return file;
  }
};

// One server with one ordinary account, made anew in each test so that messages and request counts
// start from nothing. Declare it before any Party: locals are destroyed in reverse, and a Party
// still waits for its requests while it is being destroyed.
struct World {
  dev::DevServer server;
  int userId = -1;
  World() {
    // A constructor has no result to report, so a server that cannot listen ends the whole process
    // here.
    if (!server.listen())
      qFatal("devserver did not listen");
    userId = server.createUser(QStringLiteral("ivan"), QStringLiteral("password123"),
                               QStringLiteral("ivan@example.org"));
  }
  // The name and password have to match those given to `createUser` above. Each call makes a
  // separate client, so a test may hold several at once.
  std::unique_ptr<Party> user() {
    return std::make_unique<Party>(server, QStringLiteral("ivan"), QStringLiteral("password123"));
  }
  // This account is not created by `World`; the server has to know it by itself.
  std::unique_ptr<Party> admin() {
    return std::make_unique<Party>(server, QStringLiteral("admin"),
                                   QStringLiteral("admin-dev-pass"));
  }
};

// Finds the role number by a reverse lookup of its name. A name the model lacks yields 0, which is
// `Qt::DisplayRole`, so a misspelt role reads another value and raises no error. A row past the
// end gives an invalid index.
QVariant role(QAbstractListModel *model, int row, const char *name) {
  const auto roles = model->roleNames();
  return model->data(model->index(row), roles.key(name));
}

} // namespace

// Every test builds its own `World` and Party, so none depends on what another left behind. Most
// steps act through the window or the screen's model, then wait for a model row to show what the
// server answered.
class TestMessagingScreens : public QObject {
  Q_OBJECT

private slots:
  // Runs once, before any test creates an engine or a window.
  void initTestCase() { test::UiHarness::prepareProcess(); }

  void userChatEmpty() {
    World w;
    auto user = w.user();
    QVERIFY(user->show());
    user->open(QStringLiteral("SupportChatScreen.qml"));
    // The empty state appears only after the first load has been answered, so it is awaited and
    // not checked at once.
    QVERIFY(test::waitUntil([&] {
      return user->find(QStringLiteral("chatEmpty")) &&
             user->find(QStringLiteral("chatEmpty"))->isVisible();
    }));
    QCOMPARE(user->find(QStringLiteral("chatTitle"))->property("text"),
             QStringLiteral("Поддержка"));
    QCOMPARE(user->find(QStringLiteral("chatSubtitle"))->property("text"),
             QStringLiteral("Мы на связи"));
    QVERIFY(user->find(QStringLiteral("botButton"))->isVisible());
    QVERIFY(!user->find(QStringLiteral("chatSpinner"))->isVisible());
    // The link joins the base address and the bot name supplied in `show()` with a start
    // parameter, `user_` plus the account's name.
    QCOMPARE(user->model()->property("botLink").toUrl(),
             QUrl(QStringLiteral("https://t.me/lirano_support_bot?start=user_ivan")));
    user->shot(QStringLiteral("chat-user-empty"));
  }

  // Text and picture bubbles with every status mark; the picture opens full-screen.
  void userConversationAndImageView() {
    World w;
    w.server.addSupportMessage(
        w.userId, QStringLiteral("user"),
        QStringLiteral("Здравствуйте! Не могу подключиться к серверу в Нидерландах."));
    w.server.addSupportMessage(
        w.userId, QStringLiteral("admin"),
        QStringLiteral("Добрый день! Пришлите, пожалуйста, скриншот ошибки."));
    // The picture's address lies outside the server's own upload address, and row 2 is expected to
    // mark it as refused.
    w.server.addSupportMessage(w.userId, QStringLiteral("admin"),
                               QStringLiteral("Картинка с чужого адреса"),
                               QStringLiteral("https://evil.example/x.jpg"));
    auto user = w.user();
    QVERIFY(user->show());
    user->open(QStringLiteral("SupportChatScreen.qml"));
    QAbstractListModel *rows = nullptr;
    // `rows` is assigned inside the wait because neither the page nor its model need exist on the
    // first tries. It stays valid for the rest of the test, since the chat page is never popped.
    QVERIFY(test::waitUntil([&] {
      rows = user->page() ? user->list("messages") : nullptr;
      return rows && rows->rowCount() == 3;
    }));
    QVERIFY(user->idle());
    // Only the first message of a day carries the header, so row 1, from the same day, has an
    // empty one.
    QCOMPARE(role(rows, 0, "dateHeader"), QStringLiteral("Сегодня"));
    QCOMPARE(role(rows, 1, "dateHeader"), QString());
    QCOMPARE(role(rows, 2, "imageRefused"), true);

    // A picture, a read message, one still sending and one failed.
    auto *input = user->find(QStringLiteral("messageInput"));
    QVERIFY(input);
    const QString picked = user->env.dir.filePath(QStringLiteral("screen.PNG"));
    {
      // The inner scope closes the file, and so flushes it, before the model is asked to read it.
      QFile file(picked);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(pngBytes({1600, 1000}));
    }
    bool queued = false;
    // Two results are checked: `invokeMethod` tells whether the call was made, and `queued`
    // whether the model took the file. The upload itself finishes later, which the `sent` status
    // shows.
    QVERIFY(QMetaObject::invokeMethod(user->model(), "sendImageFile", Q_RETURN_ARG(bool, queued),
                                      Q_ARG(QString, picked),
                                      Q_ARG(QString, QStringLiteral("Вот ошибка"))));
    QVERIFY(queued);
    QVERIFY(user->idle());
    QVERIFY(test::waitUntil([&] { return role(rows, 3, "status") == QStringLiteral("sent"); }));
    // The three seeded messages hold rows 0 to 2, so the picture is row 3. Its source is now an
    // address on the server and ends in .jpg, although the picked file was a PNG.
    QVERIFY(role(rows, 3, "imageSource").toString().startsWith(w.server.uploadUrl() + "/images/"));
    QVERIFY(role(rows, 3, "imageSource").toString().endsWith(".jpg"));
    QCOMPARE(w.server.requestCount(QStringLiteral("/upload/support/send")), 1);

    input->setProperty("text", QStringLiteral("Спасибо, жду ответа"));
    QVERIFY(user->click(user->find(QStringLiteral("sendButton"))));
    QCOMPARE(input->property("text").toString(), QString());
    QVERIFY(user->idle());
    // Support opens the chat and so reads the user's messages: the next poll shows double ticks.
    {
      // This Party is never shown; only its client is used. The scope ends it, and its outstanding
      // work, before the user's next poll.
      auto admin = w.admin();
      admin->run(admin->api->adminMarkRead(w.userId));
    }
    // The poll runs on the Party's own clock, so moving that by 15 seconds makes it due without a
    // real wait.
    user->env.clock.advance(std::chrono::seconds(15));
    QVERIFY(test::waitUntil([&] { return role(rows, 4, "read").toBool(); }));
    QCOMPARE(role(rows, 3, "read"), true);
    // Only the next send fails, so row 5 ends as failed and a later retry can succeed.
    w.server.failNext(QStringLiteral("/support/send"), 1, 500);
    input->setProperty("text", QStringLiteral("Это сообщение не ушло"));
    QVERIFY(user->click(user->find(QStringLiteral("sendButton"))));
    QVERIFY(user->idle());
    // The delay of 60000 ms holds the next message in the sending state through the checks and the
    // screenshot. `idle()` must not be called meanwhile, since this request is still out.
    w.server.setLatency(QStringLiteral("/support/send"), 60000);
    input->setProperty("text", QStringLiteral("Отправляется..."));
    QVERIFY(user->click(user->find(QStringLiteral("sendButton"))));
    // Three seeded messages, the picture and three texts make seven rows; a message is listed
    // before the server has answered.
    QCOMPARE(rows->rowCount(), 7);
    QCOMPARE(role(rows, 3, "own"), true);
    QCOMPARE(role(rows, 4, "status"), QStringLiteral("sent"));
    QCOMPARE(role(rows, 5, "status"), QStringLiteral("failed"));
    QCOMPARE(role(rows, 6, "status"), QStringLiteral("sending"));
    QCOMPARE(role(rows, 1, "status"), QString()); // no mark on support's messages

    // Blank text: nothing sent, the field keeps it.
    input->setProperty("text", QStringLiteral("   "));
    QVERIFY(user->click(user->find(QStringLiteral("sendButton"))));
    QCOMPARE(input->property("text").toString(), QStringLiteral("   "));
    input->setProperty("text", QString());

    QTest::qWait(600); // the picture loads over HTTP
    user->shot(QStringLiteral("chat-user-conversation"));

    // The failed bubble's mark is a button: focused and Enter retries it.
    w.server.setLatency(QStringLiteral("/support/send"), 0);
    // The bubble is found by its message key and not by its row, because the item is named after
    // the key.
    auto *failed = qobject_cast<QQuickItem *>(test::UiHarness::findIn(
        user->find(QStringLiteral("bubble_") + role(rows, 5, "key").toString()),
        QStringLiteral("statusFailed")));
    QVERIFY(failed && failed->isVisible() && failed->activeFocusOnTab());
    QCOMPARE(failed->property("text").toString(), QStringLiteral("Не отправлено. Повторить"));
    failed->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(user->window, Qt::Key_Return);
    // Looks for the message by its text in every row, so the check does not depend on where a
    // retried message ends up.
    QVERIFY(test::waitUntil([&] {
      for (int r = 0; r < rows->rowCount(); ++r)
        if (role(rows, r, "text") == QStringLiteral("Это сообщение не ушло"))
          return role(rows, r, "status") == QStringLiteral("sent");
      return false;
    }));

    // Tapping the picture opens it over the chat.
    auto *bubble = user->find(QStringLiteral("bubble_") + role(rows, 3, "key").toString());
    QVERIFY(bubble);
    auto *picture =
        qobject_cast<QQuickItem *>(test::UiHarness::findIn(bubble, QStringLiteral("bubbleImage")));
    QVERIFY(user->click(picture));
    QVERIFY(test::waitUntil(
        [&] { return user->page()->objectName() == QStringLiteral("imageViewScreen"); }));
    QVERIFY(test::waitUntil([&] {
      auto *image = user->find<QQuickItem>(QStringLiteral("chatImage"));
      return image && image->property("status").toInt() == 1; // Image.Ready
    }));
    user->shot(QStringLiteral("chat-image-view"));
    // The key reaches the host's `StackView`, which asks `PageStack` to pop. With two pages the
    // image goes and the chat is on top again.
    QTest::keyClick(user->window, Qt::Key_Escape);
    QVERIFY(test::waitUntil(
        [&] { return user->page()->objectName() == QStringLiteral("supportChatScreen"); }));
  }

  // The administrator's side: the list, a conversation, the badge after returning.
  // Support's text is plain, selectable and copyable; a click on a web link hands it to the
  // browser, nothing else.
  void chatTextLinksAndCopy() {
    World w;
    // The sample holds literal tags, a web link directly followed by a full stop, and a file
    // address. The link must open without the full stop, and the other two must stay plain text.
    const QString text = QStringLiteral(
        "<b>Инструкция</b>: https://example.org/help. Не ссылка: file:///etc/passwd");
    w.server.addSupportMessage(w.userId, QStringLiteral("admin"), text);
    auto user = w.user();
    QVERIFY(user->show());
    user->open(QStringLiteral("SupportChatScreen.qml"));
    QQuickItem *body = nullptr;
    QVERIFY(test::waitUntil([&] {
      body = user->page() ? user->find(QStringLiteral("bubbleText")) : nullptr;
      return body && body->isVisible();
    }));
    QVERIFY(user->idle());
    QCOMPARE(body->property("text").toString(), text);
    QCOMPARE(body->property("textFormat").toInt(), 0); // TextEdit.PlainText: no bold, no link tag
    // The layout has to be finished before character positions are turned into points to click.
    QVERIFY(QQuickTest::qWaitForPolish(user->window));

    // `positionToRectangle` gives the thin cursor rectangle in front of the character, so the
    // point is moved 2 pixels right to land on the character itself.
    const auto clickAt = [&](int index) {
      QRectF r;
      QMetaObject::invokeMethod(body, "positionToRectangle", Q_RETURN_ARG(QRectF, r),
                                Q_ARG(int, index));
      const QPointF p = body->mapToScene(r.center() + QPointF(2, 0));
      QTest::mouseClick(user->window, Qt::LeftButton, {}, p.toPoint());
    };
    clickAt(int(text.indexOf(QStringLiteral("example.org"))));
    QVERIFY(test::waitUntil([&] { return !user->openedLinks.isEmpty(); }));
    QCOMPARE(user->openedLinks, QStringList{QStringLiteral("https://example.org/help")});
    clickAt(int(text.indexOf(QStringLiteral("etc/passwd"))));
    // Index 2 is the ">" of the literal "<b>", so this click falls on ordinary text.
    clickAt(2);
    // Something that must not happen cannot be awaited, so a short fixed pause gives a wrongly
    // opened link time to show up.
    QTest::qWait(100);
    QCOMPARE(user->openedLinks.size(), 1);
    // Starts as true, so the check below passes only if the method really ran and refused the
    // address.
    bool opened = true;
    QMetaObject::invokeMethod(user->model(), "openLink", Q_RETURN_ARG(bool, opened),
                              Q_ARG(QString, QStringLiteral("javascript:alert(1)")));
    QVERIFY(!opened);

    // Ctrl+C after selecting all; the context menu's "Копировать" copies the whole text.
    QGuiApplication::clipboard()->clear();
    // The shortcuts go to the item with active focus, so the text has to take it first.
    body->forceActiveFocus();
    QTest::keyClick(user->window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(user->window, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // Emptied again so that the menu's copy cannot pass on what Ctrl+C left behind. The selection
    // is dropped too, as the menu has to copy the whole text without one.
    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(body, "deselect");
    QTest::keyClick(user->window, Qt::Key_Menu);
    auto *menu = test::UiHarness::findIn(body, QStringLiteral("bubbleMenu"));
    QVERIFY(menu);
    QVERIFY(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    // Emits the entry's signal directly, so the result does not depend on where the menu was
    // placed.
    QMetaObject::invokeMethod(test::UiHarness::findIn(menu, QStringLiteral("bubbleCopy")),
                              "triggered");
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
  }

  void adminChatsAndAdminMode() {
    World w;
    const int other = w.server.createUser(QStringLiteral("maria"), QStringLiteral("password123"),
                                          QStringLiteral("maria@example.org"));
    w.server.addSupportMessage(w.userId, QStringLiteral("user"),
                               QStringLiteral("Не работает оплата"));
    w.server.addSupportMessage(w.userId, QStringLiteral("user"),
                               QStringLiteral("Подскажите, пожалуйста"));
    w.server.addSupportMessage(other, QStringLiteral("user"), QStringLiteral("Спасибо!"));
    w.server.addSupportMessage(other, QStringLiteral("admin"), QStringLiteral("Обращайтесь"));
    auto admin = w.admin();
    QVERIFY(admin->show());
    admin->open(QStringLiteral("AdminChatsScreen.qml"));
    QAbstractListModel *rows = nullptr;
    QVERIFY(test::waitUntil([&] {
      rows = admin->page() ? admin->list("chats") : nullptr;
      return rows && rows->rowCount() == 2;
    }));
    // The second account wrote last, so its chat comes first. Its badge is 1 because support's own
    // reply is not counted, and the preview marks that reply as the reader's own. The other chat
    // has two messages from the user, hence 2.
    QCOMPARE(role(rows, 0, "name"), QStringLiteral("maria"));
    QCOMPARE(role(rows, 0, "preview"), QStringLiteral("Вы: Обращайтесь"));
    QCOMPARE(role(rows, 0, "badge"), QStringLiteral("1"));
    QCOMPARE(role(rows, 1, "badge"), QStringLiteral("2"));
    QCOMPARE(role(rows, 1, "time"), QStringLiteral("сейчас"));
    QCOMPARE(role(rows, 1, "letter"), QStringLiteral("I"));
    admin->shot(QStringLiteral("admin-chats-list"));

    QVERIFY(admin->click(admin->find(QStringLiteral("chatCard_%1").arg(w.userId))));
    QVERIFY(test::waitUntil(
        [&] { return admin->page()->objectName() == QStringLiteral("supportChatScreen"); }));
    QCOMPARE(admin->find(QStringLiteral("chatTitle"))->property("text"), QStringLiteral("ivan"));
    QCOMPARE(admin->find(QStringLiteral("chatSubtitle"))->property("text"),
             QStringLiteral("Чат с пользователем"));
    QVERIFY(!admin->find(QStringLiteral("botButton"))->isVisible());
    bool sent = false;
    QMetaObject::invokeMethod(
        admin->model(), "send", Q_RETURN_ARG(bool, sent),
        Q_ARG(QString, QStringLiteral("Проверили: платёж прошёл, подписка активна.")));
    QVERIFY(sent);
    QVERIFY(admin->idle());
    QAbstractListModel *messages = admin->list("messages");
    // The user's two messages are rows 0 and 1, so the reply is row 2. `own` follows the reader:
    // here support's message is the own one, the reverse of the user's window.
    QVERIFY(test::waitUntil([&] { return role(messages, 2, "status") == QStringLiteral("sent"); }));
    QCOMPARE(role(messages, 2, "own"), true);
    QCOMPARE(role(messages, 0, "own"), false);
    admin->shot(QStringLiteral("chat-admin-mode"));

    QTest::keyClick(admin->window, Qt::Key_Escape);
    QVERIFY(test::waitUntil(
        [&] { return admin->page()->objectName() == QStringLiteral("adminChatsScreen"); }));
    // `rows` still belongs to the list page, which stayed alive under the chat. The reply is now
    // the newest message, so this chat moves from row 1 to row 0, and having been opened it is no
    // longer unread.
    QVERIFY(test::waitUntil([&] {
      return role(rows, 0, "name") == QStringLiteral("ivan") && role(rows, 0, "unread") == false;
    }));

    // The user sees the answer, and the badge goes once the chat has been opened.
    auto user = w.user();
    QVERIFY(user->show());
    // Exactly 1, for support's single reply. `show()` has already waited for the counter's first
    // request.
    QCOMPARE(user->unread->count(), 1);
    user->open(QStringLiteral("SupportChatScreen.qml"));
    QVERIFY(test::waitUntil([&] {
      auto *m = user->page() ? user->list("messages") : nullptr;
      return m && m->rowCount() == 3;
    }));
    QVERIFY(user->idle());
    // The counter is asked explicitly, so the check does not depend on when it would next refresh
    // by itself.
    user->run(user->unread->refresh());
    QCOMPARE(user->unread->count(), 0);
  }

  void adminChatsEmpty() {
    World w;
    auto admin = w.admin();
    QVERIFY(admin->show());
    admin->open(QStringLiteral("AdminChatsScreen.qml"));
    QVERIFY(test::waitUntil([&] {
      auto *e = admin->find(QStringLiteral("chatsEmpty"));
      return e && e->isVisible();
    }));
    admin->shot(QStringLiteral("admin-chats-empty"));
  }

  // Cards by kind; tap marks read, "Прочитать все", swipe deletes: each after the server agreed.
  void notifications() {
    World w;
    // This title's prefix is given as bytes; the check on row 1 expects it and the space after it
    // to be cut from the title.
    const QString warn = QString::fromUtf8("\xE2\x9A\xA0\xEF\xB8\x8F");
    w.server.addNotification(w.userId, QStringLiteral("🔄 Серверы обновлены"),
                             QStringLiteral("Добавлены новые серверы в Германии."));
    w.server.addNotification(w.userId, QStringLiteral("Новости сервиса"),
                             QStringLiteral("Мы запустили реферальную программу."));
    w.server.addNotification(w.userId, QStringLiteral("✅ Оплата прошла успешно"),
                             QStringLiteral("Подписка «Стандарт» продлена на 30 дней."));
    w.server.addNotification(w.userId, QStringLiteral("🔴 Подписка истекает завтра"),
                             QStringLiteral("Продлите подписку, чтобы не потерять доступ."));
    w.server.addNotification(w.userId, warn + QStringLiteral(" Подписка заканчивается"),
                             QStringLiteral("Осталось 3 дня."));
    w.server.addNotification(w.userId, QStringLiteral("❌ Подписка истекла"),
                             QStringLiteral("Продлите подписку для продолжения работы VPN."));
    auto user = w.user();
    QVERIFY(user->show());
    user->open(QStringLiteral("NotificationsScreen.qml"));
    QAbstractListModel *rows = nullptr;
    QVERIFY(test::waitUntil([&] {
      rows = user->page() ? user->list("notices") : nullptr;
      return rows && rows->rowCount() == 6;
    }));
    // The list runs newest first, so of six notices the last one added is row 0 and the first is
    // row 5. The leading mark is removed from the title and shows up as the accent and the icon
    // instead.
    QCOMPARE(role(rows, 0, "title"), QStringLiteral("Подписка истекла"));
    QCOMPARE(role(rows, 0, "accent"), QStringLiteral("red"));
    QCOMPARE(role(rows, 1, "title"), QStringLiteral("Подписка заканчивается"));
    QCOMPARE(role(rows, 1, "kindIcon"), QStringLiteral("warning"));
    QCOMPARE(role(rows, 0, "time"), QStringLiteral("сейчас"));
    QVERIFY(user->find(QStringLiteral("markAllButton"))->isVisible());
    // Ages move on while the screen stays open.
    user->env.clock.advance(std::chrono::minutes(5));
    QVERIFY(test::waitUntil([&] { return role(rows, 0, "time") == QStringLiteral("5 мин"); }));

    // Tap: marked read once the server agreed.
    const qint64 third = role(rows, 3, "noticeId").toLongLong();
    QMetaObject::invokeMethod(user->model(), "open", Q_ARG(qint64, third));
    QVERIFY(test::waitUntil([&] { return role(rows, 3, "unread") == false; }));
    const qint64 fourth = role(rows, 4, "noticeId").toLongLong();
    QMetaObject::invokeMethod(user->model(), "open", Q_ARG(qint64, fourth));
    QVERIFY(test::waitUntil([&] { return role(rows, 4, "unread") == false; }));
    QCOMPARE(w.server.requestCount(QStringLiteral("/notifications/%1/read").arg(third)), 1);
    user->shot(QStringLiteral("notifications-list"));

    // A delete the server refuses keeps the card; one it accepts removes it.
    w.server.failNext(QStringLiteral("/notifications/%1").arg(third), 1, 500);
    QMetaObject::invokeMethod(user->model(), "remove", Q_ARG(qint64, third));
    // Waits until the refusal has arrived; without this the count would still be 6 merely because
    // nothing had been answered.
    QVERIFY(user->idle());
    QCOMPARE(rows->rowCount(), 6);
    QMetaObject::invokeMethod(user->model(), "remove", Q_ARG(qint64, third));
    QVERIFY(test::waitUntil([&] { return rows->rowCount() == 5; }));

    // The card's own delete button, and the menu of a focused card (the menu key).
    const QString first = QStringLiteral("notice_") + role(rows, 0, "noticeId").toString();
    QVERIFY(user->click(qobject_cast<QQuickItem *>(
        test::UiHarness::findIn(user->find(first), QStringLiteral("deleteNotice")))));
    QVERIFY(test::waitUntil([&] { return rows->rowCount() == 4; }));
    // The card's item can outlive its row in the model, so its disappearance is awaited separately
    // before the next card is looked up.
    QVERIFY(test::waitUntil([&] { return !user->find(first); }));
    auto *card = user->find(QStringLiteral("notice_") + role(rows, 0, "noticeId").toString());
    QVERIFY(card);
    card->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(user->window, Qt::Key_Menu);
    auto *menu = test::UiHarness::findIn(card, QStringLiteral("noticeMenu"));
    QVERIFY(test::waitUntil([&] { return menu->property("opened").toBool(); }));
    QVERIFY(user->click(qobject_cast<QQuickItem *>(
        test::UiHarness::findIn(menu, QStringLiteral("noticeMenuDelete")))));
    QVERIFY(test::waitUntil([&] { return rows->rowCount() == 3; }));

    // Three notices are left, and one of them was marked read by a tap earlier, so two are still
    // unread. One request covers them all, and the button hides once none is left.
    QVERIFY(user->click(user->find(QStringLiteral("markAllButton"))));
    QVERIFY(
        test::waitUntil([&] { return !user->find(QStringLiteral("markAllButton"))->isVisible(); }));
    QCOMPARE(user->inbox->unreadCount(), 0);
    QCOMPARE(w.server.requestCount(QStringLiteral("/notifications/read-all")), 1);
  }

  void notificationsEmpty() {
    World w;
    auto user = w.user();
    QVERIFY(user->show());
    user->open(QStringLiteral("NotificationsScreen.qml"));
    QVERIFY(test::waitUntil([&] {
      auto *e = user->find(QStringLiteral("noticesEmpty"));
      return e && e->isVisible();
    }));
    QVERIFY(!user->find(QStringLiteral("markAllButton"))->isVisible());
    user->shot(QStringLiteral("notifications-empty"));
  }
};

// The tests need real windows, key events and the clipboard, so this main creates a GUI
// application and not a core one.
QTEST_MAIN(TestMessagingScreens)
#include "tst_messaging_screens.moc"
