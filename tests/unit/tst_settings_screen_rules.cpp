// The decisions and texts behind the settings screen and the per-process screen.
#include "ui/settings/logic/predefined_apps.h"
#include "ui/settings/logic/process_tunnel_rules.h"
#include "ui/settings/logic/settings_texts.h"

#include <QSet>
#include <QTest>

using namespace lirano;
namespace pt = lirano::process_tunnel;
namespace st = lirano::settings_texts;

// The macro has to stand outside any namespace. It lets processSubtitle_data() carry the enum in a
// test column.
Q_DECLARE_METATYPE(lirano::SplitTunnelMode)

namespace {

// Turns table indices into labels in the order of the hits, so tests can compare readable names.
// The indices must come from the same table, as the access is unchecked.
QStringList labels(const std::vector<int> &hits) {
  QStringList out;
  for (int i : hits)
    out << predefinedApps()[size_t(i)].label;
  return out;
}

} // namespace

class TstSettingsScreenRules : public QObject {
  Q_OBJECT
private slots:
  // ---- the predefined table ----
  void tableHasItsEntriesInOrder() {
    const auto &apps = predefinedApps();
    // The size and the positions below pin the table's order; an entry added or removed in the
    // middle shifts the later ones and fails here. Indices count from zero, while the numbers in
    // the comments count from one.
    QCOMPARE(apps.size(), size_t(156));
    QCOMPARE(apps.front().key, QStringLiteral("chrome.exe"));
    QCOMPARE(apps[7].label, QStringLiteral("Яндекс Браузер"));
    QCOMPARE(apps[11].key, QStringLiteral("Telegram.exe")); // 12: the messengers begin
    QCOMPARE(apps[38].key, QStringLiteral("steam.exe"));    // 39: the launchers
    QCOMPARE(apps[53].key, QStringLiteral("GenshinImpact.exe"));
    QCOMPARE(apps[105].key, QStringLiteral("faceitclient.exe"));
    QCOMPARE(apps[143].key, QStringLiteral("mailspring.exe"));
    QCOMPARE(apps.back().key, QStringLiteral("parsec.exe"));
    QCOMPARE(apps.back().label, QStringLiteral("Parsec"));

    // Keys are unique as they stand; two pairs differ only in letter case.
    QSet<QString> keys;
    // QMap walks its keys in sorted order, which makes the list of twins below predictable: the
    // faceitservice.exe pair comes before the overwatch.exe pair. Inside a pair, table order
    // holds.
    QMap<QString, QStringList> byLowerKey;
    for (const PredefinedApp &a : apps) {
      QVERIFY2(!keys.contains(a.key), qPrintable(a.key));
      keys.insert(a.key);
      QVERIFY(!a.label.isEmpty());
      byLowerKey[a.key.toLower()] << a.key;
    }
    QStringList caseTwins;
    for (const QStringList &same : byLowerKey)
      if (same.size() > 1)
        caseTwins << same;
    QCOMPARE(caseTwins, (QStringList{"FACEITService.exe", "faceitservice.exe", "overwatch.exe",
                                     "Overwatch.exe"}));
  }

  // ---- search ----
  void search_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("by label") << "tele" << QStringList{"Telegram"};
    QTest::newRow("trimmed, any case") << "  TELEG " << QStringList{"Telegram"};
    // The typed text does not occur in the label, so this hit can only come from the key.
    QTest::newRow("by key") << "r5apex" << QStringList{"Apex Legends"};
    QTest::newRow("label words in Russian")
        << "Яндекс" << QStringList{"Яндекс Браузер", "Яндекс Музыка", "Яндекс Диск"};
    QTest::newRow("case twins both shown")
        << "overwatch" << QStringList{"Overwatch", "Overwatch 2"};
    // Trimmed to nothing, the query gives no hits here, whereas matchRunning() returns its whole
    // list for an empty query.
    QTest::newRow("empty") << "   " << QStringList{};
    QTest::newRow("nothing") << "zzzz" << QStringList{};
  }
  void search() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    // Both steps run as a pair: searchQuery() prepares the typed text, then matchPredefined()
    // looks for it in labels and keys.
    QCOMPARE(labels(pt::matchPredefined(pt::searchQuery(typed))), shown);
  }

  // Each entry matches "exe", so hit i must be index i. That shows both that results keep table
  // order and that they are not cut off at some maximum.
  void searchForExeShowsTheWholeTableInOrder() {
    const std::vector<int> hits = pt::matchPredefined(QStringLiteral("exe"));
    QCOMPARE(hits.size(), size_t(156));
    for (int i = 0; i < 156; ++i)
      QCOMPARE(hits[size_t(i)], i);
  }

  void runningNamesFilteredByTheSameQuery() {
    const QStringList running{"chrome.exe", "Code.exe", "explorer.exe"};
    QCOMPARE(pt::matchRunning(running, QString()), running);
    // The leading space is dropped and case ignored, so " CO" finds Code.exe; neither of the other
    // two names contains "co".
    QCOMPARE(pt::matchRunning(running, pt::searchQuery(" CO")), QStringList{"Code.exe"});
  }

  // ---- adding by hand ----
  void manualAdd_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after"); // empty: unchanged
    QTest::addColumn<bool>("cleared");
    QTest::newRow("exe appended") << QStringList{} << "Telegram" << QStringList{"Telegram.exe"}
                                  << true;
    QTest::newRow("kept as typed")
        << QStringList{"a.exe"} << " Telegram.exe " << QStringList{"a.exe", "Telegram.exe"} << true;
    QTest::newRow("upper-case EXE kept")
        << QStringList{} << "OUTLOOK.EXE" << QStringList{"OUTLOOK.EXE"} << true;
    QTest::newRow("mixed-case Exe kept")
        << QStringList{} << "Game.Exe" << QStringList{"Game.Exe"} << true;
    QTest::newRow("spaces and paths kept")
        << QStringList{} << "C:\\Games\\My Game" << QStringList{"C:\\Games\\My Game.exe"} << true;
    // The suffix is added before the duplicate check: "Telegram" becomes "Telegram.exe", which is
    // already listed. The typed text then stays in the field.
    QTest::newRow("already listed")
        << QStringList{"Telegram.exe"} << "Telegram" << QStringList{} << false;
    // The duplicate check respects case, so two spellings of one name can stand side by side.
    QTest::newRow("listed in another case is new")
        << QStringList{"telegram.exe"} << "Telegram.exe"
        << QStringList{"telegram.exe", "Telegram.exe"} << true;
    // Blank input changes nothing and does not ask for the field to be cleared either.
    QTest::newRow("blank") << QStringList{"a.exe"} << "   " << QStringList{} << false;
  }
  void manualAdd() {
    QFETCH(QStringList, before);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    QFETCH(bool, cleared);
    const pt::AddResult r = pt::addManual(before, typed);
    // An empty "after" column stands for nullopt. This is unambiguous, because a successful add
    // always leaves at least one name in the list.
    QCOMPARE(r.apps.has_value(), !after.isEmpty());
    if (r.apps)
      QCOMPARE(*r.apps, after);
    QCOMPARE(r.clearInput, cleared);
  }

  void chipsAndRemoval() {
    const QStringList apps{"chrome.exe", "Telegram.exe"};
    // A listed chip is inert; another is appended at the end.
    QVERIFY(!pt::addChosen(apps, "Telegram.exe"));
    QCOMPARE(*pt::addChosen(apps, "Discord.exe"),
             (QStringList{"chrome.exe", "Telegram.exe", "Discord.exe"}));
    // As with manual entry, a spelling that differs only in case counts as another name and is
    // appended.
    QCOMPARE(*pt::addChosen(apps, "telegram.exe"),
             (QStringList{"chrome.exe", "Telegram.exe", "telegram.exe"}));
    // Removal takes out every occurrence, not just the first: a, b, a becomes b.
    QCOMPARE(pt::removeName({"a.exe", "b.exe", "a.exe"}, "a.exe"), QStringList{"b.exe"});
    // Removal compares case as well, and a name that matches nothing leaves the list as it was.
    QCOMPARE(pt::removeName(apps, "A.EXE"), apps);
  }

  void captionByMode() {
    QCOMPARE(pt::caption(SplitTunnelMode::exclude),
             QStringLiteral("Эти процессы НЕ будут идти через VPN:"));
    QCOMPARE(pt::caption(SplitTunnelMode::include),
             QStringLiteral("ТОЛЬКО эти процессы будут идти через VPN:"));
    // Disabled mode has no list to describe, so its caption is empty.
    QCOMPARE(pt::caption(SplitTunnelMode::disabled), QString());
  }

  // ---- the settings screen ----
  void processSubtitle_data() {
    QTest::addColumn<SplitTunnelMode>("mode");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // The four names are ignored: when the mode is disabled the count does not appear in the text.
    QTest::newRow("disabled with names") << SplitTunnelMode::disabled << 4 << "Выключено";
    QTest::newRow("exclude 3") << SplitTunnelMode::exclude << 3 << "Исключено: 3 процессов";
    QTest::newRow("include 1") << SplitTunnelMode::include << 1 << "Только: 1 процессов";
    // An empty list still shows its count, 0, and does not fall back to the text for the disabled
    // mode.
    QTest::newRow("exclude 0") << SplitTunnelMode::exclude << 0 << "Исключено: 0 процессов";
  }
  void processSubtitle() {
    QFETCH(SplitTunnelMode, mode);
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(st::processCardSubtitle(mode, count), text);
  }

  void toggleMessages() {
    using T = st::Toggle;
    // Texts are compared whole, final full stop included. The bypass toggle mentions the next
    // connection both when turned on and when turned off; ad blocking does so only when turned on.
    QCOMPARE(st::toggleMessage(T::bypassRussianDomains, true),
             QStringLiteral("Прямое подключение включено. Применится при следующем подключении."));
    QCOMPARE(st::toggleMessage(T::bypassRussianDomains, false),
             QStringLiteral("Прямое подключение выключено. Применится при следующем подключении."));
    QCOMPARE(st::toggleMessage(T::autoFallback, false),
             QStringLiteral("Автопереключение выключено"));
    QCOMPARE(st::toggleMessage(T::cascade, true), QStringLiteral("Каскадное подключение включено"));
    QCOMPARE(st::toggleMessage(T::adBlocking, true),
             QStringLiteral("Фильтрация включена. Применится при следующем подключении."));
    QCOMPARE(st::toggleMessage(T::adBlocking, false), QStringLiteral("Фильтрация выключена."));
    QCOMPARE(st::toggleMessage(T::strictRoute, false),
             QStringLiteral("Строгая маршрутизация выключена."));
    QCOMPARE(st::toggleMessageMs, 2000);
  }

  void refreshCardForms() {
    const st::RefreshCard idle = st::refreshCard(false);
    QCOMPARE(idle.title, QStringLiteral("Обновить конфигурацию серверов"));
    QCOMPARE(idle.icon, QStringLiteral("refresh"));
    QVERIFY(idle.opensDialog);
    const st::RefreshCard busy = st::refreshCard(true);
    QCOMPARE(busy.title, QStringLiteral("Идёт обновление конфигурации серверов…"));
    QCOMPARE(busy.icon, QStringLiteral("hourglass"));
    // While a refresh is running the card must not open the dialog again.
    QVERIFY(!busy.opensDialog);
    // The subtitle stays the same in both forms; the state shows in the title, the icon and
    // whether the dialog opens.
    QCOMPARE(busy.subtitle, idle.subtitle);
    QCOMPARE(idle.subtitle, QStringLiteral("Может занять до 1.5 минут."));
  }

  void domainInput_data() {
    QTest::addColumn<QString>("typed");
    // The action travels as an int, so the nested enum needs no metatype declaration for the
    // column.
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("domain");
    using A = st::DomainInput::Action;
    QTest::newRow("trimmed, case kept") << "  My.Bank.RU \t" << int(A::add) << "My.Bank.RU";
    QTest::newRow("leading dot kept") << ".corp.test" << int(A::add) << ".corp.test";
    // Beyond trimming and the dots-only rule nothing is validated: a full URL goes through
    // unchanged.
    QTest::newRow("no check beyond")
        << "https://x.test/path" << int(A::add) << "https://x.test/path";
    // Blank input is passed over silently, while input made up of dots alone is refused. " . " is
    // trimmed to "." first and so falls under the second rule.
    QTest::newRow("spaces only") << "   " << int(A::ignore) << "";
    QTest::newRow("a dot") << " . " << int(A::refuse) << "";
    QTest::newRow("dots") << ".." << int(A::refuse) << "";
  }
  void domainInput() {
    QFETCH(QString, typed);
    QFETCH(int, action);
    QFETCH(QString, domain);
    const st::DomainInput r = st::domainInput(typed);
    QCOMPARE(int(r.action), action);
    QCOMPARE(r.domain, domain);
    // A message is present exactly when the input is refused; adding and ignoring both leave it
    // empty.
    QCOMPARE(r.message.isEmpty(), r.action != st::DomainInput::Action::refuse);
  }

  void versionFooter() {
    QCOMPARE(st::versionFooter(QStringLiteral("1.4.2"), QStringLiteral("27")),
             QStringLiteral("ЛираноVPN 1.4.2 (27)"));
    // Both parts are needed: without a version or with an empty build number the footer is empty,
    // never half filled.
    QCOMPARE(st::versionFooter(std::nullopt, QStringLiteral("27")), QString());
    QCOMPARE(st::versionFooter(QStringLiteral("1.4.2"), QString()), QString());
  }
};

// A QCoreApplication is enough, as these rules are plain functions and create no window; the test
// runs without a display.
QTEST_GUILESS_MAIN(TstSettingsScreenRules)
#include "tst_settings_screen_rules.moc"
