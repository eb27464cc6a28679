#pragma once

#include "ui/components/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lirano {

class Clock;
class ClockTimer;
class NotificationsNotifier;

// The notices screen over the inbox controller: one card row per notice with its kind, clean
// title and age. Changes go through the controller and are confirmed by the server.
class NotificationsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
  Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY changed)
  Q_PROPERTY(QAbstractListModel *notices READ notices CONSTANT)
public:
  explicit NotificationsModel(QObject *parent = nullptr);
  ~NotificationsModel() override;

  bool showEmpty() const { return m_rows.rowCount() == 0; }
  bool hasUnread() const { return m_hasUnread; }
  QAbstractListModel *notices() { return &m_rows; }
  KeyedListModel &rows() { return m_rows; }

  Q_INVOKABLE void refresh();
  // Only an unread notice is marked.
  Q_INVOKABLE void open(qint64 id);
  Q_INVOKABLE void markAllRead();
  Q_INVOKABLE void remove(qint64 id);

  void useInbox(NotificationsNotifier &inbox, Clock &clock);

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();

private:
  void update();

  QPointer<NotificationsNotifier> m_inbox;
  Clock *m_clock = nullptr;
  // Ages ("5 мин") are worked out again every minute while the screen is open.
  std::unique_ptr<ClockTimer> m_minute;
  KeyedListModel m_rows;
  bool m_hasUnread = false;
};

} // namespace lirano
