/*
 * Presents a slice of another model as a list of its own, storing only positions and fetching the
 * data from the source on each read. The setters keep what was asked for in m_first and m_size;
 * follow() turns that into row removals and insertions, while a structural change in the source
 * goes through resetFromSource(), which recounts it. Both clamp the slice to m_sourceCount, so the
 * requested values survive a source that is too short for now.
 */
#include "row_window.h"

#include <algorithm>

namespace lirano {

void RowWindow::setSource(QAbstractItemModel *source) {
  if (source == m_source)
    return;
  for (const QMetaObject::Connection &c : std::as_const(m_connections))
    disconnect(c);
  m_connections.clear();
  m_source = source;
  if (source) {
    // The rows shown move with any change of the source's shape; rare for these lists, so the
    // run is simply made again.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
      m_connections << connect(source, signal, this, &RowWindow::resetFromSource);
    m_connections << connect(source, &QAbstractItemModel::rowsMoved, this,
                             &RowWindow::resetFromSource);
    m_connections << connect(source, &QAbstractItemModel::modelReset, this,
                             &RowWindow::resetFromSource);
    m_connections << connect(source, &QAbstractItemModel::layoutChanged, this,
                             &RowWindow::resetFromSource);
    m_connections << connect(source, &QAbstractItemModel::dataChanged, this,
                             &RowWindow::sourceDataChanged);
    // A QPointer is cleared before destroyed is emitted, so the reset finds a null source and
    // shows an empty list.
    m_connections << connect(source, &QObject::destroyed, this, [this] { resetFromSource(); });
  }
  resetFromSource();
  emit sourceChanged();
}

void RowWindow::setFirst(int first) {
  first = std::max(0, first);
  if (first == m_first)
    return;
  m_first = first;
  follow();
  emit firstChanged();
}

void RowWindow::setSize(int size) {
  size = std::max(0, size);
  if (size == m_size)
    return;
  m_size = size;
  follow();
  emit sizeChanged();
}

void RowWindow::resetFromSource() {
  beginResetModel();
  m_sourceCount = m_source ? m_source->rowCount() : 0;
  m_begin = std::min(m_first, m_sourceCount);
  m_end = std::min(m_sourceCount, m_begin + m_size);
  endResetModel();
  emit sourceCountChanged();
}

void RowWindow::follow() {
  const int begin = std::min(m_first, m_sourceCount);
  const int end = std::min(m_sourceCount, begin + m_size);
  // The ends are exclusive: [10, 20) and [20, 30) touch but share no row.
  if (begin >= m_end || end <= m_begin || m_begin == m_end || begin == end) {
    // Nothing in common with the run shown: no delegate can be kept.
    if (begin == m_begin && end == m_end)
      return;
    if (m_begin < m_end) {
      beginRemoveRows({}, 0, m_end - m_begin - 1);
      // The run must be empty before endRemoveRows(), since rowCount() is derived from it and has
      // to agree with the removal announced.
      m_begin = m_end = begin;
      endRemoveRows();
    }
    m_begin = m_end = begin;
    if (begin < end) {
      beginInsertRows({}, 0, end - begin - 1);
      m_end = end;
      endInsertRows();
    }
    return;
  }
  // The front, then the back; between the two the run is [begin, m_end).
  if (begin > m_begin) {
    // From [10, 30) to [15, 35): rows 0 to 4 go here, m_begin becomes 15, and the back then
    // inserts rows 15 to 19.
    beginRemoveRows({}, 0, begin - m_begin - 1);
    m_begin = begin;
    endRemoveRows();
  } else if (begin < m_begin) {
    beginInsertRows({}, 0, m_begin - begin - 1);
    m_begin = begin;
    endInsertRows();
  }
  if (end < m_end) {
    beginRemoveRows({}, end - m_begin, m_end - m_begin - 1);
    m_end = end;
    endRemoveRows();
  } else if (end > m_end) {
    beginInsertRows({}, m_end - m_begin, end - m_begin - 1);
    m_end = end;
    endInsertRows();
  }
}

void RowWindow::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                  const QList<int> &roles) {
  // Clips the changed source rows to the run: with [10, 30), a change of 5 to 12 is passed on as
  // rows 0 to 2.
  const int from = std::max(topLeft.row(), m_begin);
  const int to = std::min(bottomRight.row(), m_end - 1);
  if (from <= to)
    emit dataChanged(index(from - m_begin), index(to - m_begin), roles);
}

int RowWindow::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : m_end - m_begin;
}

QVariant RowWindow::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_end - m_begin || !m_source)
    return {};
  const int row = m_begin + index.row();
  if (role == RowRole)
    return row;
  return m_source->data(m_source->index(row, 0), role);
}

QHash<int, QByteArray> RowWindow::roleNames() const {
  QHash<int, QByteArray> names = m_source ? m_source->roleNames() : QHash<int, QByteArray>{};
  // Inserted last, so this name wins if the source uses the same role number.
  names.insert(RowRole, "row");
  return names;
}

} // namespace lirano
