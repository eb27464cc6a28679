// The home screen's decisions: the button's label, picture and tap, the status card, latency,
// the automatic row, the region selector, the cascade tables and banner, the error box and the
// update dialog.

#include "ui/home/logic/home_screen_rules.h"

#include <QtTest>

using namespace lirano;
using namespace lirano::homescreen;

// The test tables store a VpnStatus in a QVariant, which needs the type to be known to Qt's
// meta-type system. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(lirano::VpnStatus)

namespace {

// A fixed "now" passed into the rules keeps the expiry checks independent of the day the tests
// run.
const QDateTime kNow(QDate(2025, 3, 1), QTime(12, 0));

// Powers of two, so that a table row can combine facts in one int: hasKey | loading is 3.
constexpr int hasKey = 1, loading = 2, switching = 4, serverDown = 8, expired = 16, bound = 32;

// Unpacks the bits into a record without going through HomeFacts::of, so rows can hold
// combinations that are awkward to set up from real records. A non-zero result such as 16 converts
// to true.
HomeFacts facts(VpnStatus status, int flags) {
  HomeFacts f;
  f.status = status;
  f.hasKey = flags & hasKey;
  f.isLoadingKey = flags & loading;
  f.isRegionSwitching = flags & switching;
  f.serverDown = flags & serverDown;
  f.expired = flags & expired;
  f.bound = flags & bound;
  return f;
}

// The name differs from the code ("DE name" against "DE"), so a selector that mixed up the two
// would be caught.
RegionInfo region(const QString &code, std::optional<int> ping) {
  RegionInfo r;
  r.code = code;
  r.name = code.toUpper() + QStringLiteral(" name");
  r.pingMs = ping;
  return r;
}

// The argument order is code, label, emoji, while the CascadeCountryView values expected below are
// written code, emoji, label.
CascadeCountry country(const QString &code, const QString &label, const QString &emoji) {
  return CascadeCountry{code, label, emoji, {}};
}

} // namespace

// Most slots turn a few facts into a complete expected value and compare it whole, so a change in
// one field of a result shows up even where the case was written for another. Rules with many
// cases have a _data table.
class TestHomeScreenRules : public QObject {
  Q_OBJECT

private slots:
  // The facts come from the records: a key needs a link, "server down" the exact text,
  // "expired" a signed-in user.
  void factsFromRecords() {
    HomeState home;
    home.currentKey = VpnKey{};
    // This text begins with the exact message but goes on, so it must not count as "server down".
    // A check for a prefix would fail here.
    home.errorMessage = QStringLiteral("Сервер недоступен. Выберите другой регион.");
    User lapsed;
    // One day before kNow, so the subscription has lapsed.
    lapsed.subscriptionExpiresAt = kNow.addDays(-1);
    HomeFacts f = HomeFacts::of(home, lapsed, false, kNow);
    QVERIFY(!f.hasKey); // a key without a link is no key
    QVERIFY(!f.serverDown);
    QVERIFY(f.expired);
    QVERIFY(!f.bound);

    // The same key now gets a link, which is what turns hasKey on.
    home.currentKey->connectionKey = QStringLiteral("vless://x");
    home.errorMessage = QStringLiteral("Сервер недоступен");
    User active = lapsed;
    active.subscriptionExpiresAt = kNow.addDays(3);
    f = HomeFacts::of(home, active, true, kNow);
    QVERIFY(f.hasKey && f.serverDown && !f.expired && f.bound);
    // With no user there is no subscription to expire, whatever else the records say.
    QVERIFY(!HomeFacts::of(home, std::nullopt, true, kNow).expired);
  }

  void label_data() {
    QTest::addColumn<VpnStatus>("status");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    // The tones travel as int because LabelTone is not declared as a meta-type here. The checks
    // cast the result the same way.
    const int normal = int(LabelTone::Normal), green = int(LabelTone::Connected),
              dim = int(LabelTone::Dimmed);
    // The rows follow the order of precedence. A transition comes first, so the loading flag is
    // set here to show that it changes nothing while disconnecting.
    QTest::newRow("disconnecting")
        << VpnStatus::disconnecting << (hasKey | loading) << "ЗАКРЫВАЕМ..." << normal;
    // While connecting, a key still being loaded gives its own text. The next row has the key and
    // moves on to the opening text.
    QTest::newRow("connecting, key loading")
        << VpnStatus::connecting << loading << "ПОДГОТОВКА..." << normal;
    QTest::newRow("connecting") << VpnStatus::connecting << hasKey << "ОТКРЫВАЕМ..." << normal;
    // An open connection outranks an expired subscription: the label stays green until the tunnel
    // is closed.
    QTest::newRow("connected") << VpnStatus::connected << (loading | expired) << "ПОДКЛЮЧЕНО"
                               << green;
    // Having a key outranks both loading and expiry, so a user with a cached key is still offered
    // to connect.
    QTest::newRow("has key, expired")
        << VpnStatus::disconnected << (hasKey | loading | expired) << "ПОДКЛЮЧИТЬ" << normal;
    // With no key, loading is shown before expiry, so an old expiry does not flash up while a new
    // key is on its way.
    QTest::newRow("loading key") << VpnStatus::disconnected << (loading | expired) << "ЗАГРУЗКА..."
                                 << normal;
    // Expiry outranks being bound: without the expired flag these facts would give the normal
    // connect label, as in the next row.
    QTest::newRow("expired, no key")
        << VpnStatus::disconnected << (expired | bound) << "ПОДПИСКА ИСТЕКЛА" << dim;
    QTest::newRow("bound, no key") << VpnStatus::error << bound << "ПОДКЛЮЧИТЬ" << normal;
    QTest::newRow("neither") << VpnStatus::disconnected << 0 << "НЕ ПРИВЯЗАНО" << dim;
  }
  void label() {
    QFETCH(VpnStatus, status);
    QFETCH(int, flags);
    QFETCH(QString, text);
    QFETCH(int, tone);
    const ButtonLabel l = buttonLabel(facts(status, flags));
    QCOMPARE(l.text, text);
    QCOMPARE(int(l.tone), tone);
  }

  void picture() {
    // In these cases the fourth value is true while connecting, the fifth while disconnecting, the
    // sixth during both, and the last once connected. The number beside the can drops from 220 to
    // 190 or 170 during a transition.
    ButtonPicture p = buttonPicture(facts(VpnStatus::connecting, hasKey));
    QCOMPARE(p, (ButtonPicture{Can::closed, 190, 1.0, true, false, true, false}));
    // The can keeps the look of the state being left: closed while connecting, open while
    // disconnecting. It changes when the status settles.
    p = buttonPicture(facts(VpnStatus::disconnecting, hasKey));
    QCOMPARE(p, (ButtonPicture{Can::open, 170, 1.0, false, true, true, false}));
    p = buttonPicture(facts(VpnStatus::connected, 0));
    QCOMPARE(p, (ButtonPicture{Can::open, 220, 1.0, false, false, false, true}));
    p = buttonPicture(facts(VpnStatus::disconnected, hasKey));
    QCOMPARE(p, (ButtonPicture{Can::closed, 220, 1.0, false, false, false, false}));
    // A bound device without a key draws the can at 0.3 here, although the same facts give the
    // normal connect label and a tap that toggles.
    p = buttonPicture(facts(VpnStatus::error, bound));
    QCOMPARE(p, (ButtonPicture{Can::closed, 220, 0.3, false, false, false, false}));
  }

  void tap_data() {
    QTest::addColumn<VpnStatus>("status");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    const int nothing = int(Tap::nothing), toggle = int(Tap::toggle), message = int(Tap::message);
    // A tap during a transition is dropped even with a key and a bound device, so a second tap
    // cannot start another flow on top of the first.
    QTest::newRow("connecting") << VpnStatus::connecting << (hasKey | bound) << nothing << "";
    QTest::newRow("disconnecting") << VpnStatus::disconnecting << hasKey << nothing << "";
    QTest::newRow("switching region")
        << VpnStatus::disconnected << (hasKey | switching) << nothing << "";
    // Switching is checked before the connected state: the same status without that flag toggles,
    // as the next row shows.
    QTest::newRow("switching while connected")
        << VpnStatus::connected << switching << nothing << "";
    // No key and no binding are needed here, so an open connection can still be closed after the
    // key has gone.
    QTest::newRow("connected") << VpnStatus::connected << 0 << toggle << "";
    QTest::newRow("has key") << VpnStatus::disconnected << hasKey << toggle << "";
    // Being bound is enough to toggle without a key, also after an error.
    QTest::newRow("bound") << VpnStatus::error << bound << toggle << "";
    QTest::newRow("neither") << VpnStatus::disconnected << 0 << message
                             << "Привяжите устройство во вкладке \"Подписка\"";
    // With nothing to connect with, the server's state picks the message: asking the user to bind
    // the device would not help while the server is down.
    QTest::newRow("neither, server down") << VpnStatus::disconnected << serverDown << message
                                          << "Сервер недоступен. Подключение из кэша невозможно.";
  }
  void tap() {
    QFETCH(VpnStatus, status);
    QFETCH(int, flags);
    QFETCH(int, kind);
    QFETCH(QString, message);
    const TapOutcome outcome = tapOutcome(facts(status, flags));
    QCOMPARE(int(outcome.kind), kind);
    QCOMPARE(outcome.message, message);
  }

  void status() {
    VpnStats stats;
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, shown as 01:02:05.
    stats.duration = std::chrono::seconds(3725);
    QCOMPARE(statusCard(facts(VpnStatus::connected, 0), stats),
             (StatusCard{true, "Защищено", "ЛираноVPN · 01:02:05", "ON", false}));
    // The duration is still 3725 seconds here and in the loop below, but the card must show it for
    // the connected status alone.
    QCOMPARE(statusCard(facts(VpnStatus::connecting, 0), stats),
             (StatusCard{false, "Подключение...", "Нажмите для подключения", "...", true}));
    for (VpnStatus other : {VpnStatus::disconnected, VpnStatus::disconnecting, VpnStatus::error})
      QCOMPARE(statusCard(facts(other, hasKey), stats),
               (StatusCard{false, "Не защищено", "Нажмите для подключения", "OFF", false}));
  }

  void latencyText_data() {
    QTest::addColumn<int>("ping"); // -2: unmeasured
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    // The column is an int and cannot be empty, so -2 stands in for "no value" and the test turns
    // it back into one. A failed ping has a text of its own.
    QTest::newRow("unmeasured") << -2 << "..." << int(LatencyTone::Unmeasured);
    QTest::newRow("failed") << -1 << "---" << int(LatencyTone::Failed);
    QTest::newRow("1") << 1 << "1ms" << int(LatencyTone::Good);
    // The pairs 79 and 80, 149 and 150 pin the limits: below 80 is good, from 80 to 149 fair, from
    // 150 slow.
    QTest::newRow("79") << 79 << "79ms" << int(LatencyTone::Good);
    QTest::newRow("80") << 80 << "80ms" << int(LatencyTone::Fair);
    QTest::newRow("149") << 149 << "149ms" << int(LatencyTone::Fair);
    QTest::newRow("150") << 150 << "150ms" << int(LatencyTone::Slow);
    QTest::newRow("2999") << 2999 << "2999ms" << int(LatencyTone::Slow);
  }
  void latencyText() {
    QFETCH(int, ping);
    QFETCH(QString, text);
    QFETCH(int, tone);
    // One branch is spelled as std::optional<int> so that the two sides of the conditional have a
    // common type.
    const Latency l = latency(ping == -2 ? std::nullopt : std::optional<int>(ping));
    QCOMPARE(l.text, text);
    QCOMPARE(int(l.tone), tone);
  }

  // "Определение..." and no choice until a measurement succeeded; then a random measured one.
  void automatic() {
    // None of the three counts as measured here: nl has no value, fi failed, and a ping of 0 is
    // not taken as a success by this rule.
    QList<RegionInfo> regions{region("nl", std::nullopt), region("fi", -1), region("tr", 0)};
    // No selected code means automatic, so the row is marked as selected though it cannot be
    // chosen yet.
    QCOMPARE(automaticRow(regions, std::nullopt), (AutomaticRow{"Определение...", true, false}));
    QVERIFY(!automaticChoice(regions, 7));
    // An empty list must give no choice for any random number, since there is nothing to index.
    QVERIFY(!automaticChoice({}, 0));

    // Two usable regions join the three unusable ones, which stay in the list to show that they
    // are skipped.
    regions << region("de", 40) << region("se", 200);
    QCOMPARE(automaticRow(regions, QStringLiteral("auto")),
             (AutomaticRow{"Случайная страна", true, true}));
    QCOMPARE(automaticRow(regions, QStringLiteral("de")).selected, false);
    QSet<QString> picked;
    // The random number is passed in, so the pick is repeatable. Six values in a row cover both
    // candidates and, with a pick by remainder, would also reach nl, fi or tr if one of them were
    // let through.
    for (quint32 r = 0; r < 6; ++r)
      picked << automaticChoice(regions, r).value();
    QCOMPARE(picked, (QSet<QString>{"de", "se"}));
  }

  void regionRow() {
    HomeState home;
    // With no regions and no selection the prompt is shown and the code is empty, yet the last two
    // flags stay true.
    QCOMPARE(regionSelector(home), (RegionSelector{false, "Выберите регион", "", true, true}));
    home.regions = {region("nl", 30), region("de", 50)};
    home.selectedRegionCode = QStringLiteral("de");
    QCOMPARE(regionSelector(home), (RegionSelector{false, "DE name", "DE", true, true}));
    // Connecting takes away both flags but keeps the selected region on show.
    home.vpnStatus = VpnStatus::connected;
    QCOMPARE(regionSelector(home), (RegionSelector{false, "DE name", "DE", false, false}));
    home.vpnStatus = VpnStatus::disconnected;
    // Switching hides the name and code of the selected region, even though the selection is still
    // set. The status is put back first, so the false flags come from the switching alone.
    home.isRegionSwitching = true;
    QCOMPARE(regionSelector(home), (RegionSelector{true, "Переключение...", "", false, false}));
  }

  void cascadeTables() {
    QCOMPARE(builtInCascadeCountry("auto"), (CascadeCountryView{"auto", "⚡", "Авто (быстрейший)"}));
    QCOMPARE(builtInCascadeCountry("usa"), (CascadeCountryView{"usa", "🇺🇸", "США"}));
    // An unknown code is still shown: a globe for the flag and the code itself for the label.
    QCOMPARE(builtInCascadeCountry("mars"), (CascadeCountryView{"mars", "🌐", "mars"}));

    // No key set, or one without countries: the built-in list in its order.
    QStringList codes;
    for (const auto &row : cascadePickerRows(CascadeKeys{}))
      codes << row.code;
    QCOMPARE(codes,
             (QStringList{"auto", "finland", "germany", "poland", "sweden", "usa", "netherlands"}));
    QCOMPARE(cascadePickerRows(std::nullopt).size(), 7);

    // The key set's countries in their order; empty emoji or label from the built-in table.
    CascadeKeys keys;
    // Three cases in one list: a known code with empty texts, an unknown code with its own texts,
    // and an unknown code with nothing, which ends up with the globe and its code.
    keys.countries = {country("germany", "", ""), country("latvia", "Латвия", "🇱🇻"),
                      country("kz", "", "")};
    QCOMPARE(cascadePickerRows(keys),
             (QList<CascadeCountryView>{
                 {"germany", "🇩🇪", "Германия"}, {"latvia", "🇱🇻", "Латвия"}, {"kz", "🌐", "kz"}}));
    // The selector: the country of that code, the first for an unknown one, the built-in
    // table without keys.
    QCOMPARE(cascadeCountryView("latvia", keys), (CascadeCountryView{"latvia", "🇱🇻", "Латвия"}));
    // "auto" is a code of the built-in table, but with keys at hand only their countries are
    // searched, so it falls to the first one, germany.
    QCOMPARE(cascadeCountryView("auto", keys).code, QStringLiteral("germany"));
    QCOMPARE(cascadeCountryView("sweden", std::nullopt),
             (CascadeCountryView{"sweden", "🇸🇪", "Швеция"}));
  }

  void cascadeBannerAndSelector() {
    // Neither keys nor loading. With the first argument true this reads as a failed update, while
    // with false the banner stays hidden whatever is missing.
    CascadeState none;
    QCOMPARE(cascadeBanner(false, none), CascadeBanner::Hidden);
    QCOMPARE(cascadeBanner(true, none), CascadeBanner::UpdateFailed);
    CascadeState loading = none.copyWith({.isLoading = true});
    QCOMPARE(cascadeBanner(true, loading), CascadeBanner::Updating);
    // A key set without countries offers nothing to choose, so it counts as a failed update just
    // like having no keys.
    CascadeState empty = none.copyWith({.keys = CascadeKeys{}});
    QCOMPARE(cascadeBanner(true, empty), CascadeBanner::UpdateFailed);
    CascadeKeys keys;
    keys.countries = {country("finland", "Финляндия", "🇫🇮")};
    QCOMPARE(cascadeBanner(true, none.copyWith({.keys = keys})), CascadeBanner::Hidden);
    QCOMPARE(cascadeBannerText(CascadeBanner::Hidden), QString());
    QCOMPARE(cascadeBannerText(CascadeBanner::Updating),
             QStringLiteral("Идёт обновление конфигурации серверов. Пожалуйста, подождите…"));
    QVERIFY(cascadeBannerText(CascadeBanner::UpdateFailed).startsWith("Не удалось обновить"));
    QCOMPARE(cascadeBannerAction(CascadeBanner::UpdateFailed), QStringLiteral("Повторить"));
    // There is no button while an update is running, so a retry cannot be started over it.
    QCOMPARE(cascadeBannerAction(CascadeBanner::Updating), QString());

    QCOMPARE(cascadeSelector(false, none), (CascadeSelector{false, true, true}));
    QCOMPARE(cascadeSelector(true, none), (CascadeSelector{false, false, false}));
    // Loading blocks the selector as the first argument does, and additionally sets the first
    // value.
    QCOMPARE(cascadeSelector(false, loading), (CascadeSelector{true, false, false}));
  }

  void boxesAndIcons() {
    QCOMPARE(errorBox(std::nullopt), ErrorBox::None);
    QCOMPARE(errorBox(QStringLiteral("Подписка истекла. Продлите подписку.")), ErrorBox::Expired);
    QCOMPARE(errorBox(QStringLiteral("Сервер недоступен")), ErrorBox::Plain);
    // An empty message is still a message: the box is left out only when the optional itself is
    // empty.
    QCOMPARE(errorBox(QString()), ErrorBox::Plain);

    // An unknown or missing type falls back to the phone icon, while "other" is a known type with
    // its own icon.
    const QList<std::pair<std::optional<QString>, QString>> icons{
        {"tablet", "tablet"},      {"computer", "computer"},    {"laptop", "laptop"},
        {"android_tv", "tv"},      {"other", "devices"},        {"phone", "smartphone"},
        {"toaster", "smartphone"}, {std::nullopt, "smartphone"}};
    for (const auto &[type, icon] : icons)
      QCOMPARE(deviceIcon(type), icon);

    User user;
    // A new User is not a superuser, and having no user at all leads to the same support page.
    QCOMPARE(supportButton(user).icon, QStringLiteral("headset"));
    QVERIFY(supportButton(std::nullopt).pageUrl.endsWith("SupportChatScreen.qml"));
    user.isSuperuser = true;
    QCOMPARE(supportButton(user).icon, QStringLiteral("support_agent"));
    QVERIFY(supportButton(user).pageUrl.endsWith("AdminChatsScreen.qml"));
  }

  void updateForms() {
    // Positional fields: the installed version, the new one, the link, the change list and whether
    // the update is mandatory.
    UpdateInfo info{"1.4.0", "1.5.0", "https://example.org/get", "Исправления", false};
    QCOMPARE(updateDialog(info),
             (UpdateDialog{"Доступно обновление", "Версия 1.5.0 (у вас 1.4.0)", "Исправления", "",
                           false, true, "https://example.org/get"}));
    // Being mandatory changes the title, adds the notice and flips both flags of the dialog. The
    // change list is emptied as well, to show that nothing is filled in for it.
    info.isMandatory = true;
    info.changelog.clear();
    QCOMPARE(updateDialog(info),
             (UpdateDialog{"Обновление обязательно", "Версия 1.5.0 (у вас 1.4.0)", "",
                           "Старая версия больше не поддерживается. Обновите приложение для "
                           "продолжения работы.",
                           true, false, "https://example.org/get"}));
  }

  void lifecycle() {
    // The first argument decides before the application state is looked at: false gives "hidden"
    // even for an active application.
    QCOMPARE(lifecycleState(false, Qt::ApplicationActive), QStringLiteral("hidden"));
    QCOMPARE(lifecycleState(false, Qt::ApplicationInactive), QStringLiteral("hidden"));
    QCOMPARE(lifecycleState(true, Qt::ApplicationHidden), QStringLiteral("hidden"));
    QCOMPARE(lifecycleState(true, Qt::ApplicationSuspended), QStringLiteral("paused"));
    // An inactive application that is still visible counts as resumed, so losing the focus alone
    // is not treated as going to the background.
    QCOMPARE(lifecycleState(true, Qt::ApplicationInactive), QStringLiteral("resumed"));
    QCOMPARE(lifecycleState(true, Qt::ApplicationActive), QStringLiteral("resumed"));
  }
};

// The rules take the application state as an argument and return plain values, so no window or GUI
// application is needed to test them.
QTEST_GUILESS_MAIN(TestHomeScreenRules)
#include "tst_home_screen_rules.moc"
