#pragma once

#include "ui/components/keyed_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lirano {

class AdminChatsNotifier;
class Clock;
class ClockTimer;

// The administrators' chat list screen: its controller (made when the screen is complete) and
// one card row per conversation.
class AdminChatsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
  Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
  Q_PROPERTY(QAbstractListModel *chats READ chats CONSTANT)
public:
  explicit AdminChatsModel(QObject *parent = nullptr);
  ~AdminChatsModel() override;

  bool showSpinner() const;
  bool showEmpty() const;
  QAbstractListModel *chats() { return &m_rows; }
  KeyedListModel &rows() { return m_rows; }

  // Pull-to-refresh and the return from a conversation.
  Q_INVOKABLE void reload();

  void useController(std::unique_ptr<AdminChatsNotifier> controller, Clock &clock);
  AdminChatsNotifier *controller() const { return m_controller.get(); }

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();

private:
  void refresh();

  std::unique_ptr<AdminChatsNotifier> m_controller;
  Clock *m_clock = nullptr;
  // Ages ("5 мин") are worked out again every minute while the screen is open.
  std::unique_ptr<ClockTimer> m_minute;
  KeyedListModel m_rows;
};

} // namespace lirano
