#include "core/storage/preference_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace lirano;

namespace {
QStringList g_messages;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &msg) {
  g_messages << msg;
}

// A second name for the same file.
bool hardLink(const QString &target, const QString &link) {
#ifdef Q_OS_WIN
  return CreateHardLinkW(
             reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(link).utf16()),
             reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
             nullptr) != 0;
#else
  return ::link(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
#endif
}
} // namespace

class TstPreferenceStore : public QObject {
  Q_OBJECT
private slots:
  void valuesSurviveARestart() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    {
      PreferenceStore store(path);
      QVERIFY(store.setString("selected_region", "de"));
      QVERIFY(store.setBool("bypass_ru", false));
      QVERIFY(store.setInt("cached_key_user_id", 9007199254740991LL));
      QVERIFY(store.setStringList("bypass_domains", {"example.com", "пример.рф"}));
      QVERIFY(store.setStringList("blocked_domains", {}));
    }
    PreferenceStore store(path);
    QCOMPARE(store.getString("selected_region"), std::optional<QString>("de"));
    QCOMPARE(store.getBool("bypass_ru"), std::optional<bool>(false));
    QCOMPARE(store.getInt("cached_key_user_id"), std::optional<qint64>(9007199254740991LL));
    QCOMPARE(store.getStringList("bypass_domains"),
             std::optional<QStringList>(QStringList{"example.com", "пример.рф"}));
    QCOMPARE(store.getStringList("blocked_domains"), std::optional<QStringList>(QStringList{}));
    QVERIFY(store.remove("selected_region"));
    QVERIFY(!PreferenceStore(path).getString("selected_region"));
  }

  void aKeyOfAnotherTypeReadsAsAbsent_data() {
    QTest::addColumn<QString>("stored"); // what the key holds
    QTest::newRow("int") << "int";
    QTest::newRow("string") << "string";
    QTest::newRow("bool") << "bool";
    QTest::newRow("list") << "list";
  }
  void aKeyOfAnotherTypeReadsAsAbsent() {
    QFETCH(QString, stored);
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("p.json"));
    if (stored == "int")
      store.setInt("k", 7);
    if (stored == "string")
      store.setString("k", "7");
    if (stored == "bool")
      store.setBool("k", true);
    if (stored == "list")
      store.setStringList("k", {"7"});
    QCOMPARE(store.getInt("k").has_value(), stored == "int");
    QCOMPARE(store.getString("k").has_value(), stored == "string");
    QCOMPARE(store.getBool("k").has_value(), stored == "bool");
    QCOMPARE(store.getStringList("k").has_value(), stored == "list");
  }

  void foreignValuesReadAsAbsent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"frac": 1.5, "mixed": ["a", 1], "obj": {"a": 1}, "null": null})");
    f.close();
    PreferenceStore store(path);
    QVERIFY(!store.getInt("frac"));
    QVERIFY(!store.getStringList("mixed"));
    QVERIFY(!store.getString("obj"));
    QVERIFY(!store.getString("null"));
  }

  void writesReplaceTheFileInsteadOfRewritingIt() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    PreferenceStore store(path);
    QVERIFY(store.setString("a", "old"));
    // A hard link keeps the old file's content only if the new content arrived by rename.
    const QString link = dir.filePath("old-link");
    QVERIFY(hardLink(path, link));
    QVERIFY(store.setString("a", "new"));
    QFile old(link);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().contains("old"));
    QCOMPARE(PreferenceStore(path).getString("a"), std::optional<QString>("new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind
  }

  void aCorruptFileIsMovedAsideAndTheStoreStartsEmpty() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"a\": \"trunc");
    f.close();
    g_messages.clear();
    auto previous = qInstallMessageHandler(captureMessages);
    PreferenceStore store(path);
    qInstallMessageHandler(previous);
    QVERIFY(store.keys().isEmpty());
    QCOMPARE(g_messages.size(), 1);
    const QStringList aside = QDir(dir.path()).entryList({"p.json.corrupt-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{\"a\": \"trunc"));
    QVERIFY(store.setString("a", "fresh"));
    QCOMPARE(PreferenceStore(path).getString("a"), std::optional<QString>("fresh"));
  }
};

QTEST_GUILESS_MAIN(TstPreferenceStore)
#include "tst_preference_store.moc"
