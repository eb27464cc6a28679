#include "keyed_list_model.h"

#include <QHash>

#include <optional>

namespace lirano {

namespace {

QString keyOf(const KeyedListModel::Row &row) {
  return row.isEmpty() ? QString() : row.first().toString();
}

// Each key's position, or nothing when a key repeats.
std::optional<QHash<QString, qsizetype>> positions(const QList<KeyedListModel::Row> &rows) {
  QHash<QString, qsizetype> at;
  at.reserve(rows.size());
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const QString key = keyOf(rows[i]);
    if (at.contains(key))
      return std::nullopt;
    at.insert(key, i);
  }
  return at;
}

} // namespace

KeyedListModel::KeyedListModel(QList<QByteArray> roles, QObject *parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)) {}

void KeyedListModel::reset(const QList<QVariantMap> &rows) {
  QList<Row> values;
  values.reserve(rows.size());
  for (const QVariantMap &map : rows) {
    Row row;
    row.reserve(m_roles.size());
    for (const QByteArray &role : m_roles)
      row << map.value(QString::fromLatin1(role));
    values << std::move(row);
  }
  reset(std::move(values));
}

void KeyedListModel::reset(QList<Row> rows) {
  const qsizetype before = m_rows.size();
  const auto newAt = positions(rows);
  if (!newAt || !positions(m_rows)) {
    replaceAll(std::move(rows));
    return;
  }
  // Kept keys must keep their order; anything else is a new list.
  qsizetype last = -1;
  for (const Row &row : std::as_const(m_rows)) {
    const auto it = newAt->constFind(keyOf(row));
    if (it == newAt->cend())
      continue;
    if (*it < last) {
      replaceAll(std::move(rows));
      return;
    }
    last = *it;
  }
  // Removals, last run first so that earlier positions stay valid.
  for (qsizetype end = m_rows.size(); end > 0;) {
    if (newAt->contains(keyOf(m_rows[end - 1]))) {
      --end;
      continue;
    }
    qsizetype begin = end - 1;
    while (begin > 0 && !newAt->contains(keyOf(m_rows[begin - 1])))
      --begin;
    beginRemoveRows({}, int(begin), int(end - 1));
    m_rows.remove(begin, end - begin);
    endRemoveRows();
    end = begin;
  }
  // The kept rows are now the new list's kept keys in its order: walk both together.
  qsizetype at = 0;
  for (qsizetype i = 0; i < rows.size();) {
    if (at < m_rows.size() && keyOf(m_rows[at]) == keyOf(rows[i])) {
      if (m_rows[at] != rows[i]) {
        m_rows[at] = std::move(rows[i]);
        emit dataChanged(index(int(at)), index(int(at)));
      }
      ++at;
      ++i;
      continue;
    }
    qsizetype runEnd = i + 1;
    while (runEnd < rows.size() &&
           !(at < m_rows.size() && keyOf(m_rows[at]) == keyOf(rows[runEnd])))
      ++runEnd;
    beginInsertRows({}, int(at), int(at + runEnd - i - 1));
    for (qsizetype k = i; k < runEnd; ++k)
      m_rows.insert(at + (k - i), std::move(rows[k]));
    endInsertRows();
    at += runEnd - i;
    i = runEnd;
  }
  if (m_rows.size() != before)
    emit countChanged();
}

void KeyedListModel::replaceAll(QList<Row> rows) {
  const qsizetype before = m_rows.size();
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
  if (m_rows.size() != before)
    emit countChanged();
}

int KeyedListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex &index, int role) const {
  const qsizetype column = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= m_rows.size())
    return {};
  const Row &row = m_rows[index.row()];
  return column >= 0 && column < row.size() ? row[column] : QVariant();
}

QHash<int, QByteArray> KeyedListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < m_roles.size(); ++i)
    names.insert(Qt::UserRole + 1 + i, m_roles[i]);
  return names;
}

} // namespace lirano
