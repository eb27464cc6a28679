// The list models behind the screens' lists: a keyed list applies a new list as the smallest
// change, and a row window over it moves by removing and inserting only the rows that left and
// came. Both are checked by Qt's model tester on every change.
#include "ui/components/keyed_list_model.h"
#include "ui/components/row_window.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace lirano;

namespace {

using Row = KeyedListModel::Row;

// "a b c" as rows keyed a, b, c whose value is the key; "b=2" gives key b the value 2.
QList<Row> rowsOf(const QString &spec) {
  QList<Row> rows;
  for (const QString &item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const QStringList parts = item.split(QLatin1Char('='));
    rows << Row{parts[0], parts.value(1, parts[0])};
  }
  return rows;
}

QString shown(const QAbstractItemModel &model, int role) {
  QStringList values;
  for (int i = 0; i < model.rowCount(); ++i)
    values << model.index(i, 0).data(role).toString();
  return values.join(QLatin1Char(' '));
}

// The model's change signals, one word each: "-1..2" removed, "+0..0" inserted, "~3" changed,
// "reset".
class Changes : public QObject {
public:
  QStringList seen;
  explicit Changes(QAbstractItemModel *model) {
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int a, int b) {
              seen << QStringLiteral("-%1..%2").arg(a).arg(b);
            });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int a, int b) {
              seen << QStringLiteral("+%1..%2").arg(a).arg(b);
            });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) {
              for (int i = a.row(); i <= b.row(); ++i)
                seen << QStringLiteral("~%1").arg(i);
            });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { seen << QStringLiteral("reset"); });
  }
  QString take() {
    const QString all = seen.join(QLatin1Char(' '));
    seen.clear();
    return all;
  }
};

constexpr int kKey = Qt::UserRole + 1;
constexpr int kValue = Qt::UserRole + 2;

} // namespace

class TestKeyedLists : public QObject {
  Q_OBJECT

private slots:
  void keyedListAppliesTheSmallestChange_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("changes");
    QTest::newRow("same") << "a b c"
                          << "a b c"
                          << "";
    QTest::newRow("value changed") << "a b c"
                                   << "a b=2 c"
                                   << "~1";
    QTest::newRow("appended") << "a b"
                              << "a b c d"
                              << "+2..3";
    QTest::newRow("prepended") << "a b"
                               << "x a b"
                               << "+0..0";
    QTest::newRow("removed runs") << "a b c d e"
                                  << "a d"
                                  << "-4..4 -1..2";
    QTest::newRow("removed and inserted") << "a b c"
                                          << "x a c y"
                                          << "-1..1 +0..0 +3..3";
    QTest::newRow("from empty") << ""
                                << "a b"
                                << "+0..1";
    QTest::newRow("to empty") << "a b"
                              << ""
                              << "-0..1";
    QTest::newRow("reordered") << "a b c"
                               << "c b a"
                               << "reset";
    QTest::newRow("repeated key") << "a b"
                                  << "a a"
                                  << "reset";
    QTest::newRow("from repeated keys") << "a a"
                                        << "a b"
                                        << "reset";
  }
  void keyedListAppliesTheSmallestChange() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, changes);
    KeyedListModel model({"key", "value"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.reset(rowsOf(before));
    Changes seen(&model);
    model.reset(rowsOf(after));
    QCOMPARE(seen.take(), changes);
    QCOMPARE(model.rows(), rowsOf(after));
    QCOMPARE(model.count(), int(rowsOf(after).size()));
  }

  // Rows given by role name: a missing role is null, the roles are named for QML.
  void keyedListFromNamedRows() {
    KeyedListModel model({"key", "name", "active"});
    model.reset(
        QList<QVariantMap>{{{"key", "k1"}, {"name", "Первый"}, {"active", true}}, {{"key", "k2"}}});
    QCOMPARE(model.roleNames().value(Qt::UserRole + 2), QByteArray("name"));
    QCOMPARE(model.index(0).data(Qt::UserRole + 2).toString(), QStringLiteral("Первый"));
    QVERIFY(model.index(1).data(Qt::UserRole + 3).isNull());
    QVERIFY(model.index(0).data(Qt::UserRole + 9).isNull());
  }

  // The window follows first and size with removals and insertions at its ends, maps the
  // source's in-place changes, and starts again on a change of the source's shape.
  void rowWindowMovesByItsEnds() {
    KeyedListModel source({"key", "value"});
    QStringList keys;
    for (int i = 0; i < 20; ++i)
      keys << QStringLiteral("r%1").arg(i);
    source.reset(rowsOf(keys.join(QLatin1Char(' '))));
    RowWindow window;
    QAbstractItemModelTester tester(&window,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    window.setSource(&source);
    window.setSize(4);
    QCOMPARE(shown(window, kKey), QStringLiteral("r0 r1 r2 r3"));
    QCOMPARE(window.roleNames().value(RowWindow::RowRole), QByteArray("row"));
    QCOMPARE(window.index(2).data(RowWindow::RowRole).toInt(), 2);

    Changes seen(&window);
    const QPersistentModelIndex kept = window.index(3);
    window.setFirst(2);
    QCOMPARE(seen.take(), QStringLiteral("-0..1 +2..3"));
    QCOMPARE(shown(window, kKey), QStringLiteral("r2 r3 r4 r5"));
    QCOMPARE(kept.row(), 1); // the row that stayed kept its place in the source
    QCOMPARE(window.index(0).data(RowWindow::RowRole).toInt(), 2);
    window.setFirst(1);
    QCOMPARE(seen.take(), QStringLiteral("+0..0 -4..4"));
    window.setFirst(10);
    QCOMPARE(seen.take(), QStringLiteral("-0..3 +0..3"));
    window.setFirst(18); // past the end: only what is there
    QCOMPARE(shown(window, kKey), QStringLiteral("r18 r19"));
    window.setSize(0);
    QCOMPARE(window.rowCount(), 0);
    window.setSize(4);
    window.setFirst(0);
    seen.take();

    source.reset(rowsOf(QStringLiteral("r0 r1=changed ") + keys.mid(2).join(QLatin1Char(' '))));
    source.reset(rowsOf(QStringLiteral("r0 r1=changed ") + keys.mid(2, 15).join(QLatin1Char(' ')) +
                        QStringLiteral(" r17 r18 r19=changed")));
    QCOMPARE(seen.take(), QStringLiteral("~1")); // the change past the window is not told
    QCOMPARE(window.index(1).data(kValue).toString(), QStringLiteral("changed"));
    source.reset(rowsOf(QStringLiteral("x r0 r1")));
    QVERIFY(seen.take().startsWith(QStringLiteral("reset")));
    QCOMPARE(shown(window, kKey), QStringLiteral("x r0 r1"));
    QCOMPARE(window.sourceCount(), 3);
  }

  // A source that goes away leaves an empty window, not a dangling one.
  void rowWindowOutlivesItsSource() {
    RowWindow window;
    window.setSize(5);
    {
      KeyedListModel source({"key"});
      source.reset(rowsOf(QStringLiteral("a b")));
      window.setSource(&source);
      QCOMPARE(window.rowCount(), 2);
    }
    QCOMPARE(window.rowCount(), 0);
    QCOMPARE(window.sourceCount(), 0);
  }
};

QTEST_MAIN(TestKeyedLists)
#include "tst_keyed_lists.moc"
