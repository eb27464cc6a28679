#pragma once

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>

namespace lirano {

// Rows for a QML list, each a value per role with the first role as the row's key. A new list
// is applied as the smallest change: rows whose key went are removed, new keys are inserted and
// a kept row whose values changed is updated in place, so the delegates of kept rows (their
// focus, a running fade) survive. Only a new order of the kept keys, or keys that repeat,
// reset the whole list.
class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
  // A row's values, in the order of the roles given to the constructor.
  using Row = QVariantList;

  explicit KeyedListModel(QList<QByteArray> roles, QObject *parent = nullptr);

  void reset(QList<Row> rows);
  // The same from rows named by role; a role a map lacks is null.
  void reset(const QList<QVariantMap> &rows);

  int count() const { return int(m_rows.size()); }
  const QList<Row> &rows() const { return m_rows; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void countChanged();

private:
  void replaceAll(QList<Row> rows);

  QList<QByteArray> m_roles;
  QList<Row> m_rows;
};

} // namespace lirano
