#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace lirano {

// A run of another list model's rows, `first` onwards and at most `size` of them, for a list
// that makes delegates only for the rows near its view. Moving the run by a few rows removes
// and inserts only the rows that left and came, so the delegates of the others (and the focus
// on one of them) stay. Each row also carries "row", its position in the whole list.
class RowWindow : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QAbstractItemModel *source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(int first READ first WRITE setFirst NOTIFY firstChanged)
  Q_PROPERTY(int size READ size WRITE setSize NOTIFY sizeChanged)
  Q_PROPERTY(int sourceCount READ sourceCount NOTIFY sourceCountChanged)
public:
  static constexpr int RowRole = Qt::UserRole + 0x4000;

  using QAbstractListModel::QAbstractListModel;

  QAbstractItemModel *source() const { return m_source; }
  void setSource(QAbstractItemModel *source);
  int first() const { return m_first; }
  void setFirst(int first);
  int size() const { return m_size; }
  void setSize(int size);
  int sourceCount() const { return m_sourceCount; }

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

signals:
  void sourceChanged();
  void firstChanged();
  void sizeChanged();
  void sourceCountChanged();

private:
  // Moves the shown run to what first, size and the source's length now ask for.
  void follow();
  void resetFromSource();
  void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                         const QList<int> &roles);

  QPointer<QAbstractItemModel> m_source;
  QList<QMetaObject::Connection> m_connections;
  int m_first = 0;
  int m_size = 0;
  int m_sourceCount = 0;
  // The run shown: source rows [m_begin, m_end).
  int m_begin = 0;
  int m_end = 0;
};

} // namespace lirano
