#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace lirano {

// A list for QML whose rows are keyed (a message or notice id): replacing the rows keeps the
// delegates of rows that stayed, so a poll or a status change does not rebuild the list or
// move it. Each row is a map from role name to value; "key" identifies it.
class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
  explicit KeyedListModel(QStringList roles, QObject *parent = nullptr);

  void replace(const QList<QVariantMap> &rows);
  const QList<QVariantMap> &rows() const { return m_rows; }
  // The row of a key, -1 when absent (tests and scrolling).
  Q_INVOKABLE int indexOfKey(const QVariant &key) const;
  Q_INVOKABLE QVariantMap get(int row) const { return m_rows.value(row); }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void countChanged();

private:
  QStringList m_roles;
  QList<QVariantMap> m_rows;
};

} // namespace lirano
