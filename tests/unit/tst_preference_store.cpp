#include "core/storage/preference_store.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <memory>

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
    QVERIFY(store.flush());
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
    QVERIFY(store.flush());
    // A hard link keeps the old file's content only if the new content arrived by rename.
    const QString link = dir.filePath("old-link");
    QVERIFY(hardLink(path, link));
    QVERIFY(store.setString("a", "new"));
    QVERIFY(store.flush());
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
    QVERIFY(store.flush());
    QCOMPARE(PreferenceStore(path).getString("a"), std::optional<QString>("fresh"));
  }

  // Mended: a write no longer rewrites the whole file on the caller's thread. With the file
  // locked by another process, a hundred changes return at once (each waited for the lock
  // before); they reach the file together in at most two writes once the lock is free.
  void writesCoalesceOffTheCallersThread() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    const QString big(4 * 1024 * 1024, QLatin1Char('x')); // a large store
    {
      PreferenceStore store(path);
      store.setString("big", big);
    }
    PreferenceStore store(path);
    QCOMPARE(store.fileWrites(), 0);
    auto held = std::make_unique<QLockFile>(path + ".lock");
    QVERIFY(held->tryLock(0)); // another process writes now
    for (int i = 0; i < 100; ++i) {
      store.setInt(QStringLiteral("k%1").arg(i), i);
      QCoreApplication::processEvents(); // a turn of the event loop between changes
    }
    QCOMPARE(store.getInt("k99"), std::optional<qint64>(99)); // seen at once
    QCOMPARE(store.fileWrites(), 0);
    held.reset();
    QVERIFY(store.flush());
    QVERIFY2(store.fileWrites() >= 1 && store.fileWrites() <= 2,
             qPrintable(QString::number(store.fileWrites())));
    PreferenceStore fresh(path);
    for (int i = 0; i < 100; ++i)
      QCOMPARE(fresh.getInt(QStringLiteral("k%1").arg(i)), std::optional<qint64>(i));
    QCOMPARE(fresh.getString("big")->size(), big.size());
  }

  // Nothing is lost on exit: what was changed just before the store goes is in the file,
  // without any turn of the event loop.
  void closingTheStoreWritesWhatIsLeft() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    {
      PreferenceStore store(path);
      for (int i = 0; i < 50; ++i)
        store.setInt("count", i);
      store.setString("last", "yes");
      QCOMPARE(store.fileWrites(), 0);
    }
    PreferenceStore store(path);
    QCOMPARE(store.getInt("count"), std::optional<qint64>(49));
    QCOMPARE(store.getString("last"), std::optional<QString>("yes"));
  }

  // Writes started by the event loop land on their own and in order.
  void backgroundWritesReachTheFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    PreferenceStore store(path);
    for (int i = 0; i < 20; ++i)
      store.setInt("n", i);
    store.remove("gone");
    QTRY_VERIFY(PreferenceStore(path).getInt("n") == std::optional<qint64>(19));
    QVERIFY(store.fileWrites() >= 1);
  }

  // A server's copy over its limit is not kept: the older copy stays and one line says why.
  void serverCacheOverItsLimitIsNotKept() {
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("p.json"));
    QVERIFY(store.setServerCache("cached_regions", "[1]"));
    g_messages.clear();
    auto previous = qInstallMessageHandler(captureMessages);
    const bool kept = store.setServerCache("cached_regions", QString(2000, QLatin1Char('x')), 1000);
    qInstallMessageHandler(previous);
    QVERIFY(!kept);
    QCOMPARE(store.getString("cached_regions"), std::optional<QString>("[1]"));
    QCOMPARE(g_messages,
             QStringList({"STORAGE: cached_regions not cached: 2000 bytes, over the 1000-byte "
                          "limit for a server's copy; the older copy stays"}));
  }
};

QTEST_GUILESS_MAIN(TstPreferenceStore)
#include "tst_preference_store.moc"
