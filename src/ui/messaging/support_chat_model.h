#pragma once

#include "ui/components/keyed_list_model.h"
#include "ui/messaging/logic/messaging_screen_deps.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace lirano {

class Clock;
class SessionSource;
class SupportChatNotifier;
struct SupportChatDeps;

// The chat screen's state for QML.
struct SupportChatSnapshot {
  Q_GADGET
  Q_PROPERTY(bool adminMode MEMBER adminMode)
  Q_PROPERTY(bool showSpinner MEMBER showSpinner)
  Q_PROPERTY(bool showEmpty MEMBER showEmpty)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString subtitle MEMBER subtitle)
  Q_PROPERTY(QString iconName MEMBER iconName)
  Q_PROPERTY(bool showBotButton MEMBER showBotButton)
public:
  bool adminMode = false;
  bool showSpinner = true;
  bool showEmpty = false;
  QString title;
  QString subtitle;
  QString iconName;
  bool showBotButton = true;
};

// One support chat screen: makes its conversation controller when the screen is complete
// (user mode, or administrator mode with `chatUserId`), and turns its messages into bubble rows.
class SupportChatModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(int chatUserId READ chatUserId WRITE setChatUserId NOTIFY changed)
  Q_PROPERTY(QString chatUserName READ chatUserName WRITE setChatUserName NOTIFY changed)
  Q_PROPERTY(lirano::SupportChatSnapshot state READ state NOTIFY changed)
  Q_PROPERTY(QAbstractListModel *messages READ messages CONSTANT)
  Q_PROPERTY(QUrl botLink READ botLink NOTIFY changed)
public:
  explicit SupportChatModel(QObject *parent = nullptr);
  ~SupportChatModel() override;

  int chatUserId() const { return m_chatUserId; }
  void setChatUserId(int id);
  QString chatUserName() const { return m_chatUserName; }
  void setChatUserName(const QString &name);
  SupportChatSnapshot state() const { return m_snapshot; }
  QAbstractListModel *messages() { return &m_rows; }
  KeyedListModel &rows() { return m_rows; }
  QUrl botLink() const;

  // Sends the typed text; false when it is blank (the field keeps it).
  Q_INVOKABLE bool send(const QString &text);
  // Opens the file dialog for PNG and JPEG images; a choice comes back as imageChosen(path).
  Q_INVOKABLE void pickImage();
  // Sends an image file (picked or dropped) with the caption; false when it cannot be read (a
  // snack says so) or it is no image.
  Q_INVOKABLE bool sendImageFile(const QString &pathOrUrl, const QString &caption);
  // Sends the clipboard's image (Ctrl+V); false when the clipboard holds none.
  Q_INVOKABLE bool sendClipboardImage(const QString &caption);
  Q_INVOKABLE bool clipboardHasImage() const;
  Q_INVOKABLE void retry(qint64 id);
  Q_INVOKABLE void warmUp();
  Q_INVOKABLE void openBot();
  // The web link of a message's text under a character position ("" for none), and opening
  // one in the browser (http and https only).
  Q_INVOKABLE QString linkAt(const QString &text, int position) const;
  Q_INVOKABLE bool openLink(const QString &link);

  // Uses these parts instead of the engine's (tests); `now` for the date headers.
  void useController(std::unique_ptr<SupportChatNotifier> controller);
  SupportChatNotifier *controller() const { return m_controller.get(); }
  void setUploadEndpoint(const QString &endpoint) { m_uploadEndpoint = endpoint; }
  void setSupportBot(const QString &bot, const QString &webHost);

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();
  void scrollToBottomRequested();
  void snack(const QString &text);
  void imageChosen(const QString &path);

private:
  void refresh();
  bool sendPrepared(const std::optional<QByteArray> &jpeg, const QString &name,
                    const QString &caption);
  QString username() const;

  std::unique_ptr<SupportChatNotifier> m_controller;
  std::optional<MessagingScreenDeps> m_deps;
  SessionSource *m_session = nullptr;
  Clock *m_clock = nullptr;
  KeyedListModel m_rows;
  SupportChatSnapshot m_snapshot;
  int m_chatUserId = 0;
  QString m_chatUserName;
  QString m_uploadEndpoint;
  QString m_supportBot;
  QString m_telegramWebHost;
  bool m_complete = false;
};

} // namespace lirano
