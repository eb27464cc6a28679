#pragma once

#include "core/api/api_types.h"
#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "features/common/state_notifier.h"
#include "features/support/support_chat_state.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lirano {

class ApiClient;
class PreferenceStore;
struct ImageAttachment;

struct SupportChatDeps {
  ApiClient &api;
  PreferenceStore &store;
  Clock &clock;
  // Administrator mode: the user whose conversation is answered. Absent: the user's own chat.
  std::optional<qint64> chatUserId;
};

// One open support conversation, user or administrator side. It lives as long as its screen:
// work that ends after the screen closed changes nothing. Sends are optimistic: a local bubble
// (negative id) turns into the server's message or into a failed bubble that can be retried.
class SupportChatNotifier : public StateNotifier<SupportChatState> {
  Q_OBJECT
public:
  static constexpr Millis pollInterval{15'000};
  static constexpr qint64 warmUpIntervalMs = 30'000;

  explicit SupportChatNotifier(SupportChatDeps deps, QObject *parent = nullptr);
  ~SupportChatNotifier() override;

  bool isAdminMode() const { return m_chatUserId.has_value(); }
  std::optional<qint64> chatUserId() const { return m_chatUserId; }
  QString cacheKey() const;
  // The viewer's own message: "user" in user mode, "admin" in administrator mode.
  bool isOwn(const SupportMessage &message) const;

  // Shows the cache, loads from the server, warms up the endpoints and starts the 15-second
  // poll; none of it waited for.
  void open();
  void loadCache();
  QCoro::Task<> load();

  // A text of only white space sends nothing and returns false (the input stays as it is).
  bool sendText(const QString &input);
  // `jpeg`: the prepared picture (SupportImage::prepare); the caption is sent when not blank.
  void sendImage(const QByteArray &jpeg, const QString &fileName, const QString &caption);
  // Only a failed message is sent again, under its own local id.
  void retry(qint64 localId);
  // GET "/health" on both endpoints, at most once per 30 seconds; answers are ignored.
  void warmUp();

signals:
  void scrollToBottomRequested();
  // A send refused with 429 and a "detail" text.
  void snackRequested(const QString &text);

private:
  qint64 appendLocal(std::optional<QString> text, std::optional<QString> imageBase64);
  QCoro::Task<> deliver(qint64 localId, std::optional<QString> text,
                        std::optional<ImageAttachment> image);
  void setStatus(qint64 localId, MessageStatus status);
  void writeCache();
  void markReadAfterLoad(const Json &list);

  ApiClient &m_api;
  PreferenceStore &m_store;
  Clock &m_clock;
  std::optional<qint64> m_chatUserId;
  std::unique_ptr<ClockTimer> m_poll;
  std::optional<qint64> m_lastWarmUpMs;
  // Mark-read calls and warm-ups, started without waiting.
  TaskScope m_tasks;
};

} // namespace lirano
