/*
 * Runs one support conversation: it shows cached messages, polls the server, and sends new
 * messages with an immediate local bubble. Loads merge the server's list with the current one,
 * while a delivery finds its bubble by local id and replaces it with the server's answer. Both are
 * coroutines that can outlive the notifier, so they check a guarded pointer after waiting and
 * before touching members. Changes to the message list from loading, sending or status updates are
 * written back to the cache, so it follows what the screen shows.
 */
#include "features/support/support_chat_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "features/support/support_chat_cache.h"

#include <QPointer>

namespace lirano {

namespace {

// A warm-up request; its answer does not matter.
QCoro::Task<> ping(ApiClient &api, QString path) {
  co_await api.send(ApiRequest::get(path));
}

// Gives the server's text for a refused send only when the status is 429 and the detail is a
// string; other failures show no snack bar.
std::optional<QString> tooManyRequestsDetail(const ApiFailure &failure) {
  if (failure.status() != 429)
    return std::nullopt;
  const auto detail = failure.detail();
  if (!detail || !detail->is_string())
    return std::nullopt;
  return QString::fromStdString(detail->get<std::string>());
}

} // namespace

SupportChatNotifier::SupportChatNotifier(SupportChatDeps deps, QObject *parent)
    : StateNotifier<SupportChatState>({}, parent), m_api(deps.api), m_store(deps.store),
      m_clock(deps.clock), m_chatUserId(deps.chatUserId),
      m_tasks(lcNotify(), QStringLiteral("SUPPORT")) {}

SupportChatNotifier::~SupportChatNotifier() = default;

// Each conversation an administrator answers has its own cache entry, apart from the one for the
// user's own chat.
QString SupportChatNotifier::cacheKey() const {
  return m_chatUserId ? keys::supportCacheAdmin(QString::number(*m_chatUserId))
                      : keys::supportCacheUser;
}

bool SupportChatNotifier::isOwn(const SupportMessage &message) const {
  return message.sender == (isAdminMode() ? QStringLiteral("admin") : QStringLiteral("user"));
}

void SupportChatNotifier::open() {
  // The cache goes first, because it is ignored once messages are present.
  loadCache();
  load();
  warmUp();
  if (!m_poll) {
    m_poll = m_clock.createTimer(this);
    connect(m_poll.get(), &ClockTimer::timeout, this, [this] { load(); });
    m_poll->start(pollInterval);
  }
}

void SupportChatNotifier::loadCache() {
  const auto text = m_store.getString(cacheKey());
  if (!text || !state().messages.isEmpty())
    return; // nothing kept, or the server answered first
  auto messages = SupportChatCache::decode(*text);
  if (!messages)
    return;
  // Taken before the list is moved into the state. An empty cached list still ends the loading
  // display but asks for no scrolling.
  const bool any = !messages->isEmpty();
  setState(SupportChatState{std::move(*messages), false});
  if (any)
    emit scrollToBottomRequested();
}

QCoro::Task<> SupportChatNotifier::load() {
  QPointer<SupportChatNotifier> self(this);
  ApiClient &api = m_api;
  // Copied before the wait, like the client reference, so that resuming does not depend on the
  // notifier's members.
  const std::optional<qint64> chatUser = m_chatUserId;
  try {
    Json list;
    if (chatUser)
      list = co_await api.getAdminChat(*chatUser);
    else
      list = co_await api.getSupportMessages();
    if (!self)
      co_return;
    // An administrator's chat is marked read as a whole with one call, while the user's side marks
    // message by message. Neither is waited for.
    if (chatUser)
      m_tasks.start(api.adminMarkRead(*chatUser), "marking the chat read");
    else
      markReadAfterLoad(list);
    const auto server = wire::decodeList(list, SupportMessage::fromJson, "сообщения");
    // Counted after the wait, so a bubble added meanwhile is not taken for a new arrival. With 5
    // messages before and 6 after the merge the view scrolls; with 5 and 5 a poll leaves the
    // reader's position alone.
    const qsizetype before = state().messages.size();
    auto merged = SupportChatState::merge(server, state().messages);
    const qsizetype after = merged.size();
    setState(SupportChatState{std::move(merged), false});
    writeCache();
    if (after > before)
      emit scrollToBottomRequested();
  } catch (const std::exception &) {
    if (self)
      logCaught(m_api.failures(&lcNotify, "SUPPORT"), "loading the support chat");
    // Ends the first loading display when the server cannot be reached; messages already shown
    // stay.
    if (self && state().loading)
      setState(SupportChatState{state().messages, false});
  }
}

void SupportChatNotifier::markReadAfterLoad(const Json &list) {
  if (!list.is_array())
    return;
  for (const Json &m : list) {
    if (!m.is_object())
      continue;
    const auto sender = m.find("sender");
    const auto read = m.find("is_read");
    const auto id = m.find("id");
    const bool fromSupport = sender != m.end() && sender->is_string() && *sender == "admin";
    // A missing or non-boolean flag counts as unread, so an incomplete record is marked rather
    // than skipped.
    const bool unread = read == m.end() || !read->is_boolean() || !read->get<bool>();
    if (fromSupport && unread && id != m.end() && id->is_number_integer())
      m_tasks.start(m_api.markSupportMessageRead(id->get<qint64>()), "marking a message read");
  }
}

qint64 SupportChatNotifier::appendLocal(std::optional<QString> text,
                                        std::optional<QString> imageBase64) {
  SupportMessage m;
  // Negative ids set local entries apart from the server's. At epoch microsecond 500, with -500
  // and -501 already in the list, the id goes from -500 to -501 and then to -502, ending below
  // every id present.
  m.id = -m_clock.epochUs();
  // Two sends within one microsecond still get their own ids.
  for (const SupportMessage &other : state().messages)
    if (other.id <= m.id)
      m.id = other.id - 1;
  m.userId = 0;
  m.sender = isAdminMode() ? QStringLiteral("admin") : QStringLiteral("user");
  m.text = std::move(text);
  m.isRead = false;
  m.createdAt = m_clock.now();
  m.status = MessageStatus::sending;
  m.localImageData = std::move(imageBase64);
  SupportChatState next = state();
  next.messages.append(m);
  setState(std::move(next));
  // Kept at once: a message typed and then left behind by a closed window is not lost.
  writeCache();
  emit scrollToBottomRequested();
  return m.id;
}

bool SupportChatNotifier::sendText(const QString &input) {
  const QString text = input.trimmed();
  if (text.isEmpty())
    return false;
  const qint64 id = appendLocal(text, std::nullopt);
  // Not waited for: the bubble is already shown, and the id lets the delivery find it again later.
  deliver(id, text, std::nullopt);
  return true;
}

void SupportChatNotifier::sendImage(const QByteArray &jpeg, const QString &fileName,
                                    const QString &caption) {
  const QString trimmed = caption.trimmed();
  // A blank caption becomes an absent text, so the picture is sent without one.
  const std::optional<QString> text =
      trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
  const QString base64 = QString::fromLatin1(jpeg.toBase64());
  const qint64 id = appendLocal(text, base64);
  deliver(id, text, ImageAttachment{base64, fileName});
}

void SupportChatNotifier::retry(qint64 localId) {
  for (const SupportMessage &entry : state().messages) {
    // Requiring the failed status stops a second retry from sending twice, since the first has
    // already set the entry to sending.
    if (entry.id != localId || entry.status != MessageStatus::failed)
      continue;
    const SupportMessage m = entry; // the list is replaced below
    if (m.localImageData) {
      setStatus(localId, MessageStatus::sending);
      // The bubble keeps the image data but was never given the file name, so a retry uses a fixed
      // one.
      deliver(localId, m.text, ImageAttachment{*m.localImageData, QStringLiteral("image.jpg")});
    } else if (m.text && !m.text->isEmpty()) {
      setStatus(localId, MessageStatus::sending);
      deliver(localId, m.text, std::nullopt);
    }
    return;
  }
}

QCoro::Task<> SupportChatNotifier::deliver(qint64 localId, std::optional<QString> text,
                                           std::optional<ImageAttachment> image) {
  QPointer<SupportChatNotifier> self(this);
  ApiClient &api = m_api;
  const std::optional<qint64> chatUser = m_chatUserId;
  try {
    Json answer;
    if (chatUser)
      answer = co_await api.adminReply(*chatUser, std::move(text), std::move(image));
    else
      answer = co_await api.sendSupportMessage(std::move(text), std::move(image));
    // An answer that cannot be decoded throws here, and the bubble then becomes failed just as
    // after a refused request.
    SupportMessage sent = SupportMessage::fromJson(answer);
    if (!self)
      co_return;
    SupportChatState next = state();
    bool found = false;
    for (SupportMessage &m : next.messages) {
      if (m.id == localId) {
        // The whole entry is replaced, including its id, so from here on the message counts as a
        // server one and a retry with the old local id finds nothing.
        m = sent;
        found = true;
      }
    }
    // The bubble may have left the list during the wait; the answer is then dropped without
    // touching state or cache.
    if (!found)
      co_return;
    setState(std::move(next));
    writeCache();
  } catch (const ApiFailure &failure) {
    if (!self)
      co_return;
    setStatus(localId, MessageStatus::failed);
    if (const auto detail = tooManyRequestsDetail(failure))
      emit snackRequested(*detail);
  } catch (const std::exception &) {
    if (self)
      setStatus(localId, MessageStatus::failed);
  }
}

// Changes one entry in a copy of the state and then publishes and caches it. An id no longer in
// the list causes no state change and no cache write.
void SupportChatNotifier::setStatus(qint64 localId, MessageStatus status) {
  SupportChatState next = state();
  bool found = false;
  for (SupportMessage &m : next.messages) {
    if (m.id == localId) {
      m = m.copyWith(status);
      found = true;
    }
  }
  if (!found)
    return;
  setState(std::move(next));
  writeCache();
}

void SupportChatNotifier::warmUp() {
  const qint64 now = m_clock.monotonicMs();
  // Measured on the monotonic clock, so changing the system time has no effect. After a warm-up at
  // 1000 ms, a call at 20000 is skipped (19000 is below 30000) and one at 31000 goes out.
  if (m_lastWarmUpMs && now - *m_lastWarmUpMs < warmUpIntervalMs)
    return;
  // Set before the requests start, so failed warm-ups also count towards the interval.
  m_lastWarmUpMs = now;
  m_tasks.start(ping(m_api, QStringLiteral("/health")), "warming up the backend");
  m_tasks.start(ping(m_api, m_api.uploadEndpoint() + QStringLiteral("/health")),
                "warming up the upload service");
}

// Stores the whole current list under this conversation's key, so it must run after the new state
// is set.
void SupportChatNotifier::writeCache() {
  m_store.setServerCache(cacheKey(), SupportChatCache::encode(state().messages));
}

} // namespace lirano
