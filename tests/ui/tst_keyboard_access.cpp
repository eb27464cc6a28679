// Every screen from the keyboard and through a screen reader, on the program's own wiring and the
// reference backend, at the smallest window: Tab alone reaches every control and the page scrolls
// each into view, every control that takes the focus has a role and a name (the accessibility
// interfaces a screen reader reads; offscreen there is no bridge, so no events), and text from
// the network or from other people shows as text. Run at 100 %, 150 % and 200 % (QT_SCALE_FACTOR);
// each screen leaves "<screen>-keyboard-focus.png" (or "-scale150", "-scale200") for review.

#include "auth_session.h"
#include "screen_wiring.h"

#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "features/auth/auth_notifier.h"
#include "features/context/app_context.h"
#include "features/home/home_notifier.h"
#include "integration/session_fixture.h"
#include "ui/components/engine_setup.h"
#include "ui/screen_harness.h"
#include "ui/session/app_ui_context.h"
#include "ui/session/router.h"

#include <QAccessible>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using namespace lirano;

namespace {

// Markup that must show as the characters typed: bold tags and a remote picture.
const QString kMarkup = QStringLiteral("<b>жирный</b> <img src=\"http://127.0.0.1:9/x.png\">");

struct World : test::SessionFixture {
  RecordingDesktopNotifier desktop;
  NotificationService notices{desktop};
  std::unique_ptr<AppContext> app;
  std::unique_ptr<AuthSession> session;
  std::unique_ptr<UiContext> ui;
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow *window = nullptr;
  int userId = -1;

  ~World() {
    engine.reset();
    ui.reset();
    session.reset();
    app.reset();
  }

  // The program's start with its window, as main() wires them.
  bool start() {
    app = std::make_unique<AppContext>(AppServices{env.clock, *env.store, *env.secure, *domains,
                                                   fingerprint, notices, env.debugLog(),
                                                   server.uploadUrl()});
    session = std::make_unique<AuthSession>(app->authProvider());
    ui = std::make_unique<UiContext>(*session, env.clock);
    engine = std::make_unique<QQmlApplicationEngine>();
    lirano::ui::prepareEngine(*engine);
    ui->attach(*engine);
    wireUi(*ui, *app);
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Lirano/Shell/LiranoVpnApp.qml")));
    if (engine->rootObjects().isEmpty())
      return false;
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    return window && QTest::qWaitForWindowExposed(window);
  }
  QString location() const { return ui->routerProvider()->location(); }
  QQuickItem *page() const { return window->property("page").value<QQuickItem *>(); }
};

QString describe(QQuickItem *item) {
  if (!item)
    return QStringLiteral("(none)");
  QString name = item->objectName();
  for (QQuickItem *p = item->parentItem(); name.isEmpty() && p; p = p->parentItem())
    if (!p->objectName().isEmpty())
      name = QStringLiteral("inside ") + p->objectName();
  return QStringLiteral("%1 %2").arg(QString::fromLatin1(item->metaObject()->className()), name);
}

// The visible part of the window an item can be seen through: the window clipped by every
// clipping ancestor and every scrolling view.
QRectF viewOf(QQuickItem *item, QQuickWindow *window) {
  QRectF view(0, 0, window->width(), window->height());
  for (QQuickItem *p = item->parentItem(); p; p = p->parentItem())
    if (p->clip() || p->inherits("QQuickFlickable"))
      view &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
  return view;
}

// The whole control is in view, or its top part when it is taller than its view.
bool inView(QQuickItem *item, QQuickWindow *window) {
  const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const QRectF view = viewOf(item, window);
  const QRectF seen = r & view;
  return seen.height() >= std::min(r.height(), view.height()) - 1 &&
         seen.width() >= std::min(r.width(), view.width()) - 1;
}

// Controls a person can reach: shown, enabled, in the Tab chain.
void collectFocusable(QQuickItem *item, QList<QQuickItem *> &out) {
  if (!item->isVisible() || item->opacity() <= 0)
    return;
  if (item->isEnabled() && item->activeFocusOnTab())
    out << item;
  for (QQuickItem *child : item->childItems())
    collectFocusable(child, out);
}

// Qt gives a password field no name, whatever the QML says (so its text is never read out):
// there the description, which a screen reader also says, must carry the label.
bool named(QAccessibleInterface *a) {
  const QAccessible::Text said =
      a->state().passwordEdit ? QAccessible::Description : QAccessible::Name;
  return !a->text(said).trimmed().isEmpty();
}

QString accessibleFault(QQuickItem *item) {
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item);
  if (!a)
    return QStringLiteral("no accessible interface");
  if (a->role() == QAccessible::NoRole || a->role() == QAccessible::Client)
    return QStringLiteral("no role");
  if (!named(a))
    return QStringLiteral("no name");
  return {};
}

// The accessibility tree from the window down: every focusable node has a role and a name.
void walkTree(QAccessibleInterface *node, QStringList &faults, int depth = 0) {
  if (!node || depth > 200)
    return;
  const QAccessible::State state = node->state();
  if (state.focusable && !state.invisible && !state.disabled) {
    const bool roleMissing = node->role() == QAccessible::NoRole;
    const bool nameMissing = !named(node);
    if (roleMissing || nameMissing)
      faults << QStringLiteral("%1: %2").arg(describe(qobject_cast<QQuickItem *>(node->object())),
                                             roleMissing ? QStringLiteral("no role")
                                                         : QStringLiteral("no name"));
  }
  for (int i = 0; i < node->childCount(); ++i)
    walkTree(node->child(i), faults, depth + 1);
}

// Texts under `root` holding markup, and those that would render it.
void collectMarkup(QQuickItem *item, int &seen, QStringList &rendered) {
  if (!item->isVisible())
    return;
  const QByteArray cls = item->metaObject()->className();
  if (cls.startsWith("QQuickText")) {
    const QString text = item->property("text").toString();
    if (text.contains(QStringLiteral("<b>"))) {
      ++seen;
      if (item->property("textFormat").toInt() != 0) // Text.PlainText, TextEdit.PlainText
        rendered << describe(item);
    }
  }
  for (QQuickItem *child : item->childItems())
    collectMarkup(child, seen, rendered);
}

QString shotSuffix() {
  const double scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
  if (scale > 1.01)
    return QStringLiteral("-scale%1").arg(qRound(scale * 100));
  return QStringLiteral("-keyboard-focus");
}

} // namespace

class TestKeyboardAccess : public QObject {
  Q_OBJECT

  std::unique_ptr<World> w;

  QQuickItem *find(const QString &name) const {
    return qobject_cast<QQuickItem *>(test::UiHarness::findIn(w->page(), name));
  }
  QQuickItem *mainPages() const { return find(QStringLiteral("pageStack")); }
  // An open dialog or sheet being walked: its controls live in the window's overlay.
  QPointer<QQuickItem> m_popup;
  // The item a screen's controls live under: an open dialog, a page over the tabs, else the
  // route's page.
  QQuickItem *scope() const {
    if (m_popup)
      return m_popup;
    QQuickItem *stack = mainPages();
    if (stack && stack->property("depth").toInt() > 0)
      return stack->property("currentItem").value<QQuickItem *>();
    return w->page();
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(w->window, Qt::Key(k), mods);
  }
  [[nodiscard]] bool openPage(const QString &opener, const QString &pageName) {
    TRY_VERIFY2_OR_FALSE(find(opener), qPrintable(opener));
    QQuickItem *button = find(opener);
    button->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    TRY_VERIFY_OR_FALSE(scope() && scope()->objectName() == pageName);
    QTest::qWait(400); // the push transition
    return true;
  }
  [[nodiscard]] bool closePage() {
    key(Qt::Key_Escape);
    TRY_COMPARE_OR_FALSE(mainPages()->property("depth").toInt(), 0);
    return true;
  }

  // The checks every screen gets.
  [[nodiscard]] bool checkScreen(const QString &screen, bool expectMarkup) {
    QQuickItem *root = scope();
    VERIFY_OR_FALSE(root);
    VERIFY_OR_FALSE(QQuickTest::qWaitForPolish(w->window));
    // The offscreen platform has no screen-reader bridge: tell the controls made since the last
    // screen that one listens, so they publish their roles as they would for a screen reader.
    QAccessible::setActive(true);

    // Tab alone: each control in turn, scrolled into view, until the chain comes round.
    QList<QQuickItem *> reached;
    for (int i = 0; i < 150; ++i) {
      key(Qt::Key_Tab);
      QQuickItem *focused = w->window->activeFocusItem();
      VERIFY2_OR_FALSE(focused, qPrintable(screen + ": Tab left nothing focused"));
      if (reached.contains(focused))
        break;
      reached << focused;
      TRY_VERIFY2_OR_FALSE_WITH_TIMEOUT(inView(focused, w->window),
                                        qPrintable(screen + ": out of view: " + describe(focused)),
                                        1000);
    }
    VERIFY2_OR_FALSE(!reached.isEmpty(), qPrintable(screen));
    // Shift+Tab goes back the same way.
    if (reached.size() > 2) {
      QQuickItem *now = w->window->activeFocusItem();
      const int at = reached.indexOf(now);
      key(Qt::Key_Backtab);
      COMPARE_OR_FALSE(w->window->activeFocusItem(),
                       reached[(at + reached.size() - 1) % reached.size()]);
      key(Qt::Key_Tab);
    }

    // Every control on the screen was reached, and each one has a role and a name.
    QList<QQuickItem *> controls;
    collectFocusable(root, controls);
    if (root != w->page()) // a page over the tabs: nothing beneath it takes the focus
      for (QQuickItem *item : reached)
        VERIFY2_OR_FALSE(root->isAncestorOf(item) || item == root,
                         qPrintable(screen + ": Tab left the page for " + describe(item)));
    QStringList faults;
    for (QQuickItem *item : std::as_const(controls)) {
      if (!reached.contains(item))
        faults << describe(item) + QStringLiteral(": not reached by Tab");
    }
    for (QQuickItem *item : std::as_const(reached))
      if (const QString fault = accessibleFault(item); !fault.isEmpty())
        faults << describe(item) + QStringLiteral(": ") + fault;
    walkTree(QAccessible::queryAccessibleInterface(w->window), faults);
    VERIFY2_OR_FALSE(faults.isEmpty(),
                     qPrintable(screen + ":\n  " + faults.join(QStringLiteral("\n  "))));

    // Markup from the network is shown as it was typed.
    int markup = 0;
    QStringList rendered;
    collectMarkup(root, markup, rendered);
    VERIFY2_OR_FALSE(rendered.isEmpty(),
                     qPrintable(screen + ": renders markup: " + rendered.join(", ")));
    if (expectMarkup)
      VERIFY2_OR_FALSE(markup > 0, qPrintable(screen + ": the planted markup is not shown"));

    // For review: the last control focused, its page scrolled to it.
    key(Qt::Key_Backtab);
    QTest::qWait(100);
    VERIFY_OR_FALSE(inView(w->window->activeFocusItem(), w->window));
    const QString dir = qEnvironmentVariable("LIRANO_BINARY_DIR", QDir::currentPath()) +
                        QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    w->window->grabWindow().save(dir + QLatin1Char('/') + screen + shotSuffix() +
                                 QStringLiteral(".png"));
    return true;
  }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();

    w = std::make_unique<World>();
    // An account whose computer is not bound yet; markup in a notice, a support message and
    // another device's name.
    w->userId = w->signedInUser();
    w->activeSubscription(w->userId);
    w->server.addNotification(w->userId, kMarkup, kMarkup);
    w->server.addSupportMessage(w->userId, QStringLiteral("admin"),
                                kMarkup + QStringLiteral(" https://example.org/help"));
    w->run(
        w->api->bindDevice(QStringLiteral("other-1"), kMarkup, QStringLiteral("laptop"), kMarkup));
    QVERIFY(w->start());
    // Shortcuts (Ctrl+1…4, F5) answer in the active window.
    w->window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(w->window));
    w->window->resize(w->window->minimumWidth(), w->window->minimumHeight());
  }
  void cleanupTestCase() { w.reset(); }

  // Set-up first (onboarding skipped), then this computer bound from the keyboard.
  void setup() {
    QTRY_VERIFY(w->location() == QStringLiteral("/onboarding") ||
                w->location() == QStringLiteral("/setup"));
    if (w->location() == QStringLiteral("/onboarding")) {
      QVERIFY(checkScreen(QStringLiteral("onboarding"), false));
      find(QStringLiteral("skipButton"))->forceActiveFocus(Qt::TabFocusReason);
      key(Qt::Key_Return);
    }
    QTRY_COMPARE(w->location(), QStringLiteral("/setup"));
    QTRY_VERIFY(find(QStringLiteral("bindButton")) &&
                find(QStringLiteral("bindButton"))->isEnabled());
    QVERIFY(checkScreen(QStringLiteral("setup"), false));

    // The two dialogs by Enter alone: each opens with its default button focused.
    find(QStringLiteral("bindButton"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    auto *typeDialog = test::UiHarness::findIn(w->page(), QStringLiteral("typeDialog"));
    QTRY_VERIFY(typeDialog->property("opened").toBool());
    key(Qt::Key_Return);
    auto *nameDialog = test::UiHarness::findIn(w->page(), QStringLiteral("nameDialog"));
    QTRY_VERIFY(nameDialog->property("opened").toBool());
    for (const QChar c : QStringLiteral("Рабочий"))
      QTest::sendKeyEvent(QTest::Click, w->window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    key(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(w->location(), QStringLiteral("/home"), 10000);
  }

  // The four tabs by Ctrl+1…4, each walked.
  void mainTabs_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("tabName");
    QTest::addColumn<bool>("markup");
    QTest::newRow("home") << 1 << "homeTab" << false;
    QTest::newRow("subscription") << 2 << "subscriptionTab" << true;
    QTest::newRow("settings") << 3 << "settingsTab" << false;
    QTest::newRow("profile") << 4 << "profileTab" << false;
  }
  void mainTabs() {
    QFETCH(int, tab);
    QFETCH(QString, tabName);
    QFETCH(bool, markup);
    // A tab may be made on its first showing: looked up after the shortcut.
    key(Qt::Key_0 + tab, Qt::ControlModifier);
    QTRY_VERIFY(find(tabName) && find(tabName)->isVisible());
    QTest::qWait(300);
    if (markup) // the devices arrive from the server
      QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("unbindButton")), 10000);
    QVERIFY(checkScreen(QTest::currentDataTag(), markup));
  }

  // Pages over the tabs: opened from the keyboard, walked, closed by Esc.
  void pages_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<bool>("markup");
    // clang-format off
    QTest::newRow("notifications") << 1 << "notificationsButton" << "notificationsScreen" << true;
    QTest::newRow("support-chat") << 1 << "supportButton" << "supportChatScreen" << true;
    QTest::newRow("process-tunnel") << 3 << "processCard" << "processTunnelScreen" << false;
    QTest::newRow("diagnostics") << 3 << "diagnosticsCard" << "diagnosticsScreen" << false;
    // clang-format on
  }
  void pages() {
    QFETCH(int, tab);
    QFETCH(QString, opener);
    QFETCH(QString, pageName);
    QFETCH(bool, markup);
    key(Qt::Key_0 + tab, Qt::ControlModifier);
    QTest::qWait(200);
    QVERIFY(openPage(opener, pageName));
    if (markup)
      QTRY_VERIFY_WITH_TIMEOUT(
          [&] {
            int seen = 0;
            QStringList rendered;
            collectMarkup(scope(), seen, rendered);
            return seen > 0;
          }(),
          10000);
    QVERIFY(checkScreen(QTest::currentDataTag(), markup));
    QVERIFY(closePage());
  }

  // Dialogs and sheets: opened by Enter on their opener, walked, closed by Esc.
  void popups_data() {
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("popupName");
    // clang-format off
    QTest::newRow("cascade-picker") << 1 << "cascadeSelector" << "cascadePicker";
    QTest::newRow("unbind-dialog") << 2 << "unbindButton" << "unbindDialog";
    QTest::newRow("logout-dialog") << 4 << "logoutButton" << "logoutDialog";
    // clang-format on
  }
  void popups() {
    QFETCH(int, tab);
    QFETCH(QString, opener);
    QFETCH(QString, popupName);
    key(Qt::Key_0 + tab, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(find(opener) && find(opener)->isVisible(), 10000);
    find(opener)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QObject *popup = nullptr;
    QTRY_VERIFY((popup = test::UiHarness::findIn(w->page(), popupName)) &&
                popup->property("opened").toBool());
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    QVERIFY(content && content->parentItem());
    m_popup = content->parentItem();
    QVERIFY(checkScreen(QTest::currentDataTag(), false));
    m_popup = nullptr;
    key(Qt::Key_Escape);
    QTRY_VERIFY(!popup->property("visible").toBool());
  }

  // A notice goes by the Delete key on the focused card.
  void noticeDeletedByKey() {
    key(Qt::Key_1, Qt::ControlModifier);
    QVERIFY(openPage(QStringLiteral("notificationsButton"), QStringLiteral("notificationsScreen")));
    QQuickItem *card = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((card = [&]() -> QQuickItem * {
                               QList<QQuickItem *> all;
                               collectFocusable(scope(), all);
                               for (QQuickItem *i : all)
                                 if (i->objectName().startsWith(QStringLiteral("notice_")))
                                   return i;
                               return nullptr;
                             }()),
                             10000);
    const QString name = card->objectName();
    card->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Delete);
    QTRY_VERIFY_WITH_TIMEOUT(!test::UiHarness::findIn(scope(), name), 10000);
    QVERIFY(closePage());
  }

  // Signing out from the keyboard leads to the sign-in screens; a failure there is announced.
  void signIn() {
    key(Qt::Key_4, Qt::ControlModifier);
    QTRY_VERIFY(find(QStringLiteral("logoutButton")));
    find(QStringLiteral("logoutButton"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QTRY_VERIFY(test::UiHarness::findIn(w->page(), QStringLiteral("logoutDialog"))
                    ->property("opened")
                    .toBool());
    // The dialog's default is to stay; Tab to the confirmation.
    key(Qt::Key_Tab);
    QTRY_COMPARE(w->window->activeFocusItem()->objectName(), QStringLiteral("logoutConfirm"));
    key(Qt::Key_Return);
    // The sign-out waits on (virtual) timers: time moves on while it runs.
    for (int i = 0; i < 200 && w->location() != QStringLiteral("/login"); ++i) {
      w->env.clock.advance(Millis(100));
      QTest::qWait(10);
    }
    QCOMPARE(w->location(), QStringLiteral("/login"));
    QVERIFY(checkScreen(QStringLiteral("login"), false));

    // The failure shown is an alert whose name is the message.
    find(QStringLiteral("loginButton"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QQuickItem *snack = find(QStringLiteral("snack"));
    QTRY_VERIFY(snack->isVisible());
    QAccessibleInterface *alert = QAccessible::queryAccessibleInterface(snack);
    QVERIFY(alert);
    QCOMPARE(alert->role(), QAccessible::AlertMessage);
    QCOMPARE(alert->text(QAccessible::Name), QStringLiteral("Заполните все поля"));

    find(QStringLiteral("registerLink"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QTRY_COMPARE(w->location(), QStringLiteral("/register"));
    QVERIFY(checkScreen(QStringLiteral("register"), false));
    key(Qt::Key_Escape);
    QTRY_COMPARE(w->location(), QStringLiteral("/login"));
  }
};

QTEST_MAIN(TestKeyboardAccess)
#include "tst_keyboard_access.moc"
