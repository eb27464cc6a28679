// The profile tab on the real QML in its states, with a screenshot of each
// (<build>/screenshots/profile-<state>.png). Referral data comes from the reference backend;
// the session is scripted and its account operations are recorded.
#include "core/storage/pref_keys.h"
#include "screen_harness.h"
#include "support/backend_world.h"
#include "ui/qml_plugins.h"
#include "ui/session/main_tab_index.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

using namespace lirano;

namespace {

// The one endpoint behind the referral block; the slots use this path to delay, fail and count the
// backend's answers.
const QString referralPath = QStringLiteral("/referrals/my");

} // namespace

class TestProfileScreen : public QObject {
  Q_OBJECT

  test::BackendWorld world{test::ClientOptions{.wallTimeNow = true}};
  // This and the next two are references into world, so world has to stay declared above them.
  test::TestEnv &env = world.env;
  dev::DevServer &server = world.server;
  std::unique_ptr<ApiClient> &api = world.api;
  // Declared after world and so destroyed before it, while the client, store and clock that the
  // screen's dependencies refer to still exist.
  test::UiHarness h;
  int userId = -1;
  QString code;
  // One entry per account operation, with its arguments. Slots clear it and then compare the whole
  // list, so a surplus call fails as well as a missing one.
  QStringList calls;
  // What the next name or password change answers: empty means success, a text is the refusal the
  // screen has to show.
  std::optional<QString> accountAnswer;

  template <typename T> T run(QCoro::Task<T> task) { return test::runTask(std::move(task)); }

  // Built anew on each call, so the expected values in loadingThenData come from the same formula
  // as the signed-in user. Call it only after initTestCase has set userId.
  User ivan() const {
    User u;
    u.id = userId;
    u.username = QStringLiteral("ivan");
    u.name = QStringLiteral("Иван Петров");
    u.email = QStringLiteral("ivan@example.org");
    u.subscriptionPlan = QStringLiteral("plan_3");
    // The two extra hours keep the whole days left at 29 while the slot runs; with exactly 29
    // days, any tick of the clock would leave 28 and a fraction.
    u.subscriptionExpiresAt = env.clock.now().addDays(29).addSecs(7200);
    u.maxDevices = 3;
    return u;
  }
  // Replaces the whole session record. Passing nullopt gives an authenticated session without a
  // user, which noUserFallbacks needs. It doesn't wait for the page to change; openProfile does.
  void signIn(std::optional<User> user) {
    test::ScriptedSession::Record r;
    r.status = AuthStatus::authenticated;
    r.user = std::move(user);
    r.hasDevice = true;
    h.session.set(r);
  }
  // Waiting for the login page makes sure the main screen is gone; otherwise the next openProfile
  // could find the old page and its old profile.
  [[nodiscard]] bool signOut() {
    test::ScriptedSession::Record r;
    r.status = AuthStatus::unauthenticated;
    h.session.set(r);
    // The plain QTest macros return without a value and so can't be used in a bool method; this
    // kind returns false, and the caller turns that into a failure with QVERIFY.
    TRY_COMPARE_OR_FALSE(h.location(), QStringLiteral("/login"));
    return true;
  }
  // The main screen with the profile tab shown; a new main screen makes a new profile screen.
  QQuickItem *openProfile() {
    if (!QTest::qWaitFor([&] { return h.page()->objectName() == QStringLiteral("mainScreen"); }))
      return nullptr;
    // The index may still be 3 from an earlier visit, and setting the same index again changes
    // nothing; going through 0 makes the switch to 3 a real one.
    h.ui->mainTabProvider()->setIndex(0);
    h.ui->mainTabProvider()->setIndex(3);
    QQuickItem *tab = nullptr;
    // The lookup is repeated inside the wait, because the tab may not exist yet when the index
    // changes.
    const bool shown = QTest::qWaitFor([&] {
      tab = h.find("profileTab");
      return tab && tab->isVisible();
    });
    return shown ? tab : nullptr;
  }
  // The named item must exist, as the result of find is used unchecked. An item without a text
  // property reads as an empty string.
  QString text(const QString &name) const { return h.find(name)->property("text").toString(); }
  QString snack() const { return text("snack"); }
  [[nodiscard]] bool click(const QString &name) {
    QQuickItem *item = h.find(name);
    VERIFY2_OR_FALSE(item, qPrintable(name));
    // Bring it into view in the scrolling column first.
    if (auto *flick = h.find<QQuickItem>("profileFlick")) {
      // The item's vertical middle, measured from the top of the visible part of the page.
      const QPointF inFlick = item->mapToItem(flick, QPointF(0, item->height() / 2));
      if (inFlick.y() < 0 || inFlick.y() > flick->height()) {
        // Puts the item's middle at half the view's height. With a view 600 high, contentY 0 and
        // the item at 900, the new contentY is 0 + 900 - 300 = 600, and the item then appears at
        // 300.
        const qreal y = flick->property("contentY").toReal() + inFlick.y() - flick->height() / 2;
        // Near the top the result can be negative, which would pull the page past its start.
        flick->setProperty("contentY", std::max<qreal>(0, y));
        QTest::qWait(20);
      }
    }
    VERIFY_OR_FALSE(h.click(item));
    return true;
  }

private slots:
  void initTestCase() {
    test::UiHarness::prepareProcess();
    userId = server.createUser(QStringLiteral("ivan"), QStringLiteral("password123"),
                               QStringLiteral("ivan@example.org"));
    server.setSubscription(userId, QStringLiteral("plan_3"), env.clock.now().addDays(30));
    // The client needs ivan's tokens before it can ask for his referral code below.
    QVERIFY(world.storeTokensOf(userId));

    // Two friends invited with ivan's code; one of them has paid.
    code = QString::fromStdString(run(api->getMyReferral()).at("referral_code").get<std::string>());
    ApiClient friends(world.apiContext());
    run(friends.registerUser("vasya", "Вася", "vasya@example.org", "password123", code));
    run(friends.registerUser("olga", "Ольга", "olga@example.org", "password123", code));
    // Turns vasya's invitation into a completed one while olga's stays pending: hence one
    // completed, a 3% discount and two different chips in loadingThenData.
    server.recordPayment(server.userId("vasya"), QStringLiteral("plan_3"));

    QVERIFY(h.load(env.clock, [this](UiContext &ui) {
      ui.profile = [this]() -> std::optional<ProfileScreenDeps> {
        return ProfileScreenDeps{
            {*api,
             *env.store,
             env.clock,
             [this] { return h.session.user(); },
             [this](QString name) -> QCoro::Task<std::optional<QString>> {
               // Recorded as received, so the trimming seen in nameChange has happened before this
               // point.
               calls << QStringLiteral("updateProfile ") + name;
               co_return accountAnswer;
             },
             [this](QString current, QString next) -> QCoro::Task<std::optional<QString>> {
               // Both passwords go into the entry in order, so swapped arguments would show.
               calls << QStringLiteral("changePassword %1/%2").arg(current, next);
               co_return accountAnswer;
             },
             [this]() -> QCoro::Task<> {
               calls << QStringLiteral("logout");
               co_return;
             },
             {}}};
      };
    }));
    h.window->resize(460, 2100); // the whole column for review
  }

  // First visit without a cache: the spinner, then the programme with ivan's figures.
  void loadingThenData() {
    server.setLatency(referralPath, 1500);
    const int asked = server.requestCount(referralPath);
    signIn(ivan());
    // The data is asked for with the main screen; the tab's view is made on its first showing.
    QTRY_COMPARE(h.page()->objectName(), QStringLiteral("mainScreen"));
    QTRY_COMPARE(server.requestCount(referralPath), asked + 1);
    QVERIFY(!h.find("profileTab"));
    QVERIFY(openProfile());
    QVERIFY(h.find("referralLoading")->isVisible());
    QVERIFY(!h.find("referralData")->isVisible());
    QVERIFY(!h.find("referralErrorBox")->isVisible());
    QCOMPARE(text("displayName"), QStringLiteral("Иван Петров"));
    QCOMPARE(text("handle"), QStringLiteral("@ivan"));
    QCOMPARE(text("nameField"), QStringLiteral("Иван Петров"));
    QCOMPARE(text("email"), QStringLiteral("ivan@example.org"));
    QCOMPARE(text("planRowValue"), QStringLiteral("Базовый"));
    QCOMPARE(text("subscriptionChip"), QStringLiteral("Активна"));
    QCOMPARE(text("daysRowValue"), ivan().daysDisplay(env.clock));
    QCOMPARE(text("devicesRowValue"), QStringLiteral("3"));
    QCOMPARE(text("expiresRowValue"), ivan().subscriptionExpiresAt->toString("dd.MM.yyyy"));
    QVERIFY(h.find("avatarImage")->isVisible());
    h.shot("profile-loading");

    QTRY_VERIFY_WITH_TIMEOUT(h.find("referralData")->isVisible(), 10000);
    server.setLatency(referralPath, 0);
    QVERIFY(!h.find("referralLoading")->isVisible());
    QCOMPARE(text("referralCode"), code);
    QCOMPARE(text("completedCount"), QStringLiteral("1"));
    QCOMPARE(text("discount"), QStringLiteral("3%"));
    QVERIFY(h.find("invitedSection")->isVisible());
    QStringList chips{text("invitedChip0"), text("invitedChip1")};
    chips.sort();
    QCOMPARE(chips, (QStringList{"Активен", "Ожидание"}));
    QVERIFY(env.store->contains(keys::referralDataCache(QString::number(userId))));
    h.shot("profile-data");
  }

  void copyCode() {
    // Without this, a code left on the clipboard by something else could pass the check.
    QGuiApplication::clipboard()->clear();
    QVERIFY(click("codeBox"));
    QTRY_VERIFY(h.find("snack")->isVisible());
    QCOMPARE(snack(), QStringLiteral("Код скопирован"));
    QCOMPARE(QGuiApplication::clipboard()->text(), code);
  }

  // Coming back from another window asks for the referral data again.
  void foregroundReload() {
    // Earlier slots have already made requests, so only the difference counts.
    const int before = server.requestCount(referralPath);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QTRY_COMPARE(server.requestCount(referralPath), before + 1);
    // Staying active is no return.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // A request that should not come can't be waited for; this gives a wrong one time to arrive.
    QTest::qWait(100);
    QCOMPARE(server.requestCount(referralPath), before + 1);
  }

  void nameChange() {
    calls.clear();
    // A name of spaces alone counts as empty and must not reach the session.
    QVERIFY(h.setText("nameField", QStringLiteral("   ")));
    QVERIFY(click("saveNameButton"));
    QTest::qWait(20);
    QVERIFY(calls.isEmpty());
    QVERIFY(h.setText("nameField", QStringLiteral("  Пётр  ")));
    QVERIFY(click("saveNameButton"));
    QTRY_COMPARE(calls, QStringList{"updateProfile Пётр"});
    QTRY_COMPARE(snack(), QStringLiteral("Имя обновлено"));
  }

  // The local checks first, then the session controller's refusal; the fields keep their text.
  void passwordRefused() {
    calls.clear();
    QVERIFY(h.setText("currentPasswordField", QStringLiteral("oldpass1")));
    // Seven characters, one short of the minimum. The repeated password matches, so only the
    // length check can refuse.
    QVERIFY(h.setText("newPasswordField", QStringLiteral("1234567")));
    QVERIFY(h.setText("repeatPasswordField", QStringLiteral("1234567")));
    QVERIFY(click("changePasswordButton"));
    QTRY_COMPARE(snack(), QStringLiteral("Новый пароль должен быть не менее 8 символов"));
    QVERIFY(calls.isEmpty());

    accountAnswer = QStringLiteral("Неверный текущий пароль");
    QVERIFY(h.setText("newPasswordField", QStringLiteral("12345678")));
    QVERIFY(h.setText("repeatPasswordField", QStringLiteral("12345678")));
    QVERIFY(click("changePasswordButton"));
    QTRY_COMPARE(snack(), QStringLiteral("Неверный текущий пароль"));
    // A single entry also shows that the too short password never got this far.
    QCOMPARE(calls, QStringList{"changePassword oldpass1/12345678"});
    QCOMPARE(text("currentPasswordField"), QStringLiteral("oldpass1"));
    QCOMPARE(h.find("snack")->property("color").value<QColor>(), QColor("#C62828"));
    h.shot("profile-password-refused");

    // The next click sends the form again without typing, which works only because the refusal
    // left the fields filled.
    accountAnswer.reset();
    QVERIFY(click("changePasswordButton"));
    QTRY_COMPARE(snack(), QStringLiteral("Пароль изменён"));
    QCOMPARE(h.find("snack")->property("color").value<QColor>(), QColor("#2E7D32"));
    for (const char *field : {"currentPasswordField", "newPasswordField", "repeatPasswordField"})
      QCOMPARE(text(field), QString());
  }

  void logoutConfirm() {
    calls.clear();
    // A QML dialog is not an item itself, so it is sought as a QObject and its buttons are found
    // through it.
    auto *dialog = h.find<QObject>("logoutDialog");
    QVERIFY(click("logoutButton"));
    // opened turns true only when the opening animation has ended, so the buttons are in their
    // final place for the click.
    QTRY_VERIFY(dialog->property("opened").toBool());
    h.shot("profile-logout-confirm");
    QVERIFY(h.click(dialog->findChild<QQuickItem *>("logoutCancel")));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(calls.isEmpty());

    QVERIFY(click("logoutButton"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(h.click(dialog->findChild<QQuickItem *>("logoutConfirm")));
    // The recorded logout leaves the session signed in, so the screen stays in its busy state and
    // can be checked.
    QTRY_COMPARE(calls, QStringList{"logout"});
    QCOMPARE(text("logoutText"), QStringLiteral("Выход..."));
    QVERIFY(!h.find("logoutButton")->isEnabled());
  }

  // 50,000 invited friends from the cache (the reload fails): the section makes only the rows
  // near the page's view, and the last friend is shown once the page scrolls to it.
  void longInvitedList() {
    constexpr int kFriends = 50000;
    QVERIFY(signOut());
    Json referrals = Json::array();
    for (int i = 0; i < kFriends; ++i)
      referrals.push_back({{"referee_username", "friend-" + std::to_string(i)},
                           {"status", i % 2 ? "active" : "pending"}});
    const Json cached = {{"referral_code", "LONG"}, {"referrals", referrals}};
    // Written while signed out, so that the new profile screen finds it when it opens.
    env.store->setString(keys::referralDataCache(QString::number(userId)),
                         QString::fromStdString(cached.dump()));
    // A successful reload would replace the long list with the two real friends.
    server.failNext(referralPath, 1, 500);
    signIn(ivan());
    QVERIFY(openProfile());
    QTRY_VERIFY(h.find("invitedSection")->isVisible());
    QQuickItem *list = h.find("invitedRows");
    const auto made = [list] {
      return list->property("rows").value<QQuickItem *>()->childItems().size();
    };
    const qreal step = list->property("step").toReal();
    // A step is a row plus its gap, and the last row has no gap after it: three rows of 40 with
    // gaps of 10 make 3 * 50 - 10 = 140.
    QCOMPARE(list->height(), kFriends * step - list->property("spacing").toReal());
    QVERIFY2(made() < 300, qPrintable(QString::number(made())));
    QVERIFY(!h.find("invitedChip49999"));

    auto *flick = h.find<QQuickItem>("profileFlick");
    // Layouts take their final positions during polish; measured earlier, the list's top could be
    // out of date.
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    const qreal top =
        list->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
    // The last row, index 49999, starts 49999 steps below the list's top; taking off half the
    // view's height brings it to the middle.
    flick->setProperty("contentY", top + (kFriends - 1) * step - flick->height() / 2);
    QVERIFY(QQuickTest::qWaitForPolish(h.window));
    QVERIFY2(made() < 300, qPrintable(QString::number(made())));
    // Odd indexes were written as active, so the last friend has this chip.
    QCOMPARE(text("invitedChip49999"), QStringLiteral("Активен"));
    QVERIFY(h.find("invitedChip49998")->isVisible());
    flick->setProperty("contentY", 0);
  }

  // A new visit without a cache whose first load fails: the error and "Повторить".
  void errorThenRetry() {
    QVERIFY(signOut());
    // With the long list still cached, the screen would have data to show instead of the error.
    env.store->remove(keys::referralDataCache(QString::number(userId)));
    // Only one request fails, so the retry below gets a real answer.
    server.failNext(referralPath, 1, 500);
    signIn(ivan());
    QVERIFY(openProfile());
    QTRY_VERIFY(h.find("referralErrorBox")->isVisible());
    QCOMPARE(text("referralError"), QStringLiteral("Не удалось загрузить данные"));
    QVERIFY(!h.find("referralData")->isVisible());
    QVERIFY(!h.find("referralLoading")->isVisible());
    h.shot("profile-error");

    QVERIFY(click("retryButton"));
    QTRY_VERIFY(h.find("referralData")->isVisible());
    QCOMPARE(text("referralCode"), code);
  }

  // No user and no picture: the letter avatar with "?" and every fallback value.
  void noUserFallbacks() {
    QVERIFY(signOut());
    signIn(std::nullopt);
    QQuickItem *tab = openProfile();
    QVERIFY(tab);
    // The picture normally loads, so a resource that doesn't exist is needed to bring up the
    // letter.
    tab->setProperty("avatarSource", QUrl(QStringLiteral("qrc:/assets/missing.png")));
    QTRY_VERIFY(h.find("letterAvatar")->isVisible());
    QVERIFY(!h.find("avatarImage")->isVisible());
    QCOMPARE(text("avatarLetter"), QStringLiteral("?"));
    QCOMPARE(text("displayName"), QString());
    QCOMPARE(text("planRowValue"), QStringLiteral("—"));
    QCOMPARE(text("subscriptionChip"), QStringLiteral("Истекла"));
    QCOMPARE(text("daysRowValue"), QStringLiteral("0 дн."));
    QCOMPARE(text("devicesRowValue"), QStringLiteral("0"));
    QCOMPARE(text("expiresRowValue"), QStringLiteral("—"));
    QTRY_VERIFY(!h.find("referralLoading")->isVisible());
    h.shot("profile-no-user-fallbacks");
  }
};

QTEST_MAIN(TestProfileScreen)
#include "tst_profile_screen.moc"
