/*
 * Connects a chat screen in QML with its conversation controller. componentComplete() obtains the
 * session, clock and controller, and opens the conversation; after that, each change in the
 * controller runs refresh(), which rebuilds the bubble rows and the snapshot together and emits
 * changed(). Text and images go out through the controller, files and clipboard images after
 * preparation in sendPrepared(). Before a controller exists the model still gives a title and an
 * empty state, and sending returns false.
 */
#include "support_chat_model.h"

#include "core/async/clock.h"
#include "features/subscription/payment_values.h"
#include "features/support/support_chat_notifier.h"
#include "features/support/support_image.h"
#include "ui/messaging/logic/messaging_texts.h"
#include "ui/session/app_ui_context.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>

namespace lirano {

namespace {

QString statusName(MessageStatus status) {
  switch (status) {
  case MessageStatus::sending:
    return QStringLiteral("sending");
  case MessageStatus::failed:
    return QStringLiteral("failed");
  case MessageStatus::sent:
    // Sent leaves the switch and shares the final return, which also serves a value outside the
    // enum.
    break;
  }
  return QStringLiteral("sent");
}

// Where a bubble's picture comes from, and whether it can be shown at all.
struct ImageSource {
  QString source;
  // The message has a picture but its address was not accepted; source is then empty.
  bool refused = false;
  // The bytes come from this device and not from the message's address.
  bool local = false;
};

// Local bytes come first, so a message that has both keeps showing them. Otherwise a data URL must
// pass SupportImage::dataSource(), and other addresses are resolved against the upload endpoint; a
// failure in either gives a refused picture, unlike a message with no picture at all.
ImageSource imageSourceOf(const SupportMessage &m, const QString &uploadEndpoint) {
  if (m.localImageData)
    return {SupportImage::dataSourceOf(*m.localImageData), false, true};
  if (!m.imageUrl)
    return {};
  if (SupportImage::isDataUrl(*m.imageUrl)) {
    if (const auto source = SupportImage::dataSource(*m.imageUrl))
      return {*source, false, false};
    return {QString(), true, false};
  }
  if (const auto url = SupportImage::resolve(uploadEndpoint, *m.imageUrl))
    return {url->toString(QUrl::FullyEncoded), false, false};
  return {QString(), true, false};
}

} // namespace

SupportChatModel::SupportChatModel(QObject *parent)
    : QObject(parent),
      m_rows({"key", "own", "text", "time", "dateHeader", "hasImage", "imageSource", "imageRefused",
              "imageLocal", "imageDimmed", "status", "read"},
             this) {
  // Fills the title and the empty state before QML first reads them.
  refresh();
}

SupportChatModel::~SupportChatModel() = default;

// The id reaches the controller's factory once, in componentComplete(). A later change redraws the
// title but does not switch the conversation.
void SupportChatModel::setChatUserId(int id) {
  if (m_chatUserId == id)
    return;
  m_chatUserId = id;
  refresh();
}

void SupportChatModel::setChatUserName(const QString &name) {
  if (m_chatUserName == name)
    return;
  m_chatUserName = name;
  refresh();
}

// Emits nothing itself. componentComplete() refreshes afterwards, and that changed() makes QML
// read botLink again.
void SupportChatModel::setSupportBot(const QString &bot, const QString &webHost) {
  m_supportBot = bot;
  m_telegramWebHost = webHost;
}

// Empty until componentComplete() has found the session, and while nobody is signed in.
QString SupportChatModel::username() const {
  if (!m_session)
    return {};
  const auto user = m_session->user();
  return user ? user->username : QString();
}

// An empty bot name gives an invalid URL, which openBot() ignores.
QUrl SupportChatModel::botLink() const {
  if (m_supportBot.isEmpty())
    return {};
  return paymentWebLink(m_telegramWebHost, m_supportBot, QStringLiteral("user_") + username());
}

// Takes ownership; an earlier controller is destroyed along with its connections. It does not open
// the conversation, so a controller set after componentComplete() must be opened by the caller.
void SupportChatModel::useController(std::unique_ptr<SupportChatNotifier> controller) {
  m_controller = std::move(controller);
  connect(m_controller.get(), &NotifierBase::changed, this, &SupportChatModel::refresh);
  connect(m_controller.get(), &SupportChatNotifier::scrollToBottomRequested, this,
          &SupportChatModel::scrollToBottomRequested);
  connect(m_controller.get(), &SupportChatNotifier::snackRequested, this, &SupportChatModel::snack);
  refresh();
}

void SupportChatModel::componentComplete() {
  m_complete = true;
  // Without an engine context the session and clock stay null: username() is then empty, and
  // refresh() uses the system clock.
  if (auto *context = UiContext::of(qmlEngine(this))) {
    m_session = &context->session();
    m_clock = &context->clock();
    // With a controller already supplied, m_deps stays empty and openLink() goes to the desktop's
    // handler. emplace() is needed because the struct's reference members rule out assignment.
    if (!m_controller)
      if (auto deps = screenDeps(this, &UiContext::messaging))
        m_deps.emplace(*deps);
  }
  if (!m_controller && m_deps) {
    // Set before useController(), whose refresh() already resolves picture addresses against this
    // endpoint.
    m_uploadEndpoint = m_deps->uploadEndpoint;
    setSupportBot(m_deps->supportBot, m_deps->telegramWebHost);
    // An id of 0 or less means the user's own chat.
    const std::optional<qint64> chatUser =
        m_chatUserId > 0 ? std::optional<qint64>(m_chatUserId) : std::nullopt;
    if (m_deps->supportChat)
      useController(m_deps->supportChat(chatUser));
  }
  // Opened after the signals are connected, so that what it emits reaches this model.
  if (m_controller)
    m_controller->open();
  refresh();
}

void SupportChatModel::refresh() {
  // The controller decides the mode once it exists; until then the id does.
  const bool admin = m_controller ? m_controller->isAdminMode() : m_chatUserId > 0;
  SupportChatSnapshot s;
  s.adminMode = admin;
  s.title = chatTitle(admin, m_chatUserId > 0 ? std::optional<qint64>(m_chatUserId) : std::nullopt,
                      m_chatUserName);
  s.subtitle = admin ? QStringLiteral("Чат с пользователем") : QStringLiteral("Мы на связи");
  s.iconName = admin ? QStringLiteral("support_agent") : QStringLiteral("headset");
  s.showBotButton = !admin;

  QList<QVariantMap> rows;
  if (m_controller) {
    const SupportChatState &state = m_controller->state();
    // The spinner is for a first load only: loading again with messages present shows neither
    // spinner nor empty state.
    s.showSpinner = state.loading && state.messages.isEmpty();
    s.showEmpty = !state.loading && state.messages.isEmpty();
    const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTime();
    // Holds the time of the message above, so a header appears only where the local date changes.
    std::optional<QDateTime> previous;
    for (const SupportMessage &m : state.messages) {
      const bool own = m_controller->isOwn(m);
      const ImageSource image = imageSourceOf(m, m_uploadEndpoint);
      // hasImage is true for a refused picture as well, so the bubble can tell it from plain text.
      // Only a local picture still being sent is dimmed; a failed one is not. Other people's
      // messages carry an empty status.
      rows.append(QVariantMap{
          {QStringLiteral("key"), m.id},
          {QStringLiteral("own"), own},
          {QStringLiteral("text"), m.text.value_or(QString())},
          {QStringLiteral("time"), chatBubbleTime(m.createdAt)},
          {QStringLiteral("dateHeader"), chatNeedsDateHeader(previous, m.createdAt)
                                             ? chatDateHeader(m.createdAt, now)
                                             : QString()},
          {QStringLiteral("hasImage"), !image.source.isEmpty() || image.refused},
          {QStringLiteral("imageSource"), image.source},
          {QStringLiteral("imageRefused"), image.refused},
          {QStringLiteral("imageLocal"), image.local},
          {QStringLiteral("imageDimmed"), image.local && m.status == MessageStatus::sending},
          {QStringLiteral("status"), own ? statusName(m.status) : QString()},
          {QStringLiteral("read"), m.isRead}});
      previous = m.createdAt;
    }
  } else {
    // The snapshot starts with the spinner on, which would turn forever with no controller to load
    // anything.
    s.showSpinner = false;
    s.showEmpty = true;
  }
  // Rows and snapshot are both in place before changed(), so a handler doesn't see one new and the
  // other old.
  m_rows.reset(rows);
  m_snapshot = s;
  emit changed();
}

bool SupportChatModel::send(const QString &text) {
  return m_controller && m_controller->sendText(text);
}

// Returns at once and sends nothing: the chosen path goes out as imageChosen(), and
// sendImageFile() does the rest. The dialog has no parent and deletes itself on closing.
void SupportChatModel::pickImage() {
  auto *dialog = new QFileDialog(nullptr, QStringLiteral("Выберите изображение"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter(QStringLiteral("Изображения (*.png *.jpg *.jpeg *.PNG *.JPG *.JPEG)"));
  QPointer<SupportChatModel> self(this);
  // With this model as the context object, the connection ends when the model is destroyed, even
  // if the dialog is still open.
  connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &file) {
    if (self)
      emit self->imageChosen(file);
  });
  dialog->open();
}

bool SupportChatModel::sendImageFile(const QString &pathOrUrl, const QString &caption) {
  if (!m_controller)
    return false;
  const QUrl url(pathOrUrl);
  // A file URL becomes a path, while a plain path has no file scheme and is used as it stands.
  const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    emit snack(QStringLiteral("Не удалось открыть файл"));
    return false;
  }
  return sendPrepared(SupportImage::prepare(file.readAll()), SupportImage::uploadName(path),
                      caption);
}

// The mime data is tested because the clipboard can return null.
bool SupportChatModel::clipboardHasImage() const {
  const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
  return mime && mime->hasImage();
}

bool SupportChatModel::sendClipboardImage(const QString &caption) {
  if (!m_controller || !clipboardHasImage())
    return false;
  const QImage image = QGuiApplication::clipboard()->image();
  // A clipboard image has no file name, so a fixed one goes with it.
  return sendPrepared(SupportImage::prepare(image), QStringLiteral("image.jpg"), caption);
}

// Callers must have checked m_controller, which is used here without a test. No JPEG means that
// preparation failed; true means the image was handed to the controller, not that it was
// delivered.
bool SupportChatModel::sendPrepared(const std::optional<QByteArray> &jpeg, const QString &name,
                                    const QString &caption) {
  if (!jpeg) {
    emit snack(QStringLiteral("Можно отправить только изображение PNG или JPEG"));
    return false;
  }
  m_controller->sendImage(*jpeg, name, caption);
  return true;
}

void SupportChatModel::retry(qint64 id) {
  if (m_controller)
    m_controller->retry(id);
}

void SupportChatModel::warmUp() {
  if (m_controller)
    m_controller->warmUp();
}

QString SupportChatModel::linkAt(const QString &text, int position) const {
  return chatLinkAt(text, position);
}

// The link is checked here too, since QML can pass any string. The handler from the dependencies
// is preferred, and its answer is returned.
bool SupportChatModel::openLink(const QString &link) {
  if (!isOpenableChatLink(link))
    return false;
  const QUrl url(link, QUrl::StrictMode);
  if (m_deps && m_deps->openLink)
    return m_deps->openLink(url);
  return QDesktopServices::openUrl(url);
}

// Goes straight to the desktop's handler, without the openLink dependency.
void SupportChatModel::openBot() {
  const QUrl link = botLink();
  if (link.isValid())
    QDesktopServices::openUrl(link);
}

} // namespace lirano
