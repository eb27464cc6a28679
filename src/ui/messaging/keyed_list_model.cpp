/*
 * Turns successive snapshots of keyed rows into the smallest model signals it can, so views keep
 * the delegates of unchanged rows. replace() first drops vanished keys, then walks the new list,
 * updating or inserting row by row, and falls back to a full reset when order changed. data() and
 * roleNames() must number roles alike, from Qt::UserRole + 1.
 */
#include "keyed_list_model.h"

#include <QSet>

namespace lirano {

namespace {
const QString kKey = QStringLiteral("key");
}

KeyedListModel::KeyedListModel(QStringList roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {
  // A prepended "key" shifts the given roles by one: {"title"} becomes key = UserRole + 1, title =
  // UserRole + 2.
  if (!m_roles.contains(kKey))
    m_roles.prepend(kKey);
}

int KeyedListModel::indexOfKey(const QVariant &key) const {
  for (qsizetype i = 0; i < m_rows.size(); ++i)
    if (m_rows[i].value(kKey) == key)
      return int(i);
  return -1;
}

void KeyedListModel::replace(const QList<QVariantMap> &next) {
  const int before = int(m_rows.size());
  QSet<QString> nextKeys;
  for (const QVariantMap &row : next)
    nextKeys.insert(row.value(kKey).toString());
  // Rows that went away.
  for (qsizetype i = m_rows.size() - 1; i >= 0; --i) {
    if (!nextKeys.contains(m_rows[i].value(kKey).toString())) {
      beginRemoveRows({}, int(i), int(i));
      m_rows.removeAt(i);
      endRemoveRows();
    }
  }
  // Rows that stayed (updated in place) and new ones (inserted where they belong).
  for (qsizetype i = 0; i < next.size(); ++i) {
    const QVariant key = next[i].value(kKey);
    if (i < m_rows.size() && m_rows[i].value(kKey) == key) {
      if (m_rows[i] != next[i]) {
        m_rows[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
      }
      continue;
    }
    // Rows before i already equal next, so a key found here sits further down or is repeated in
    // next. With [A, B] and next [B, A], B is found at row 1 while i is 0.
    if (indexOfKey(key) >= 0) {
      // The order changed: start over.
      beginResetModel();
      m_rows = next;
      endResetModel();
      break;
    }
    beginInsertRows({}, int(i), int(i));
    m_rows.insert(i, next[i]);
    endInsertRows();
  }
  // Repeated old keys can leave extra rows: [A, A] against next [A] removes nothing and matches
  // only row 0.
  if (m_rows.size() > next.size()) { // cannot happen, but never show stale rows
    beginResetModel();
    m_rows = next;
    endResetModel();
  }
  if (before != m_rows.size())
    emit countChanged();
}

int KeyedListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const {
  const int r = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= m_rows.size() || r < 0 || r >= m_roles.size())
    return {};
  return m_rows[index.row()].value(m_roles[r]);
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (qsizetype i = 0; i < m_roles.size(); ++i)
    names.insert(Qt::UserRole + 1 + int(i), m_roles[i].toUtf8());
  return names;
}

} // namespace lirano
