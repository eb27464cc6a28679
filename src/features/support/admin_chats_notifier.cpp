/*
 * Fetches the administrator's conversation list at opening and again on each timer tick, and
 * publishes it as a new state. Opening and polling go through the same load, which replaces the
 * list on success and otherwise leaves it as it was.
 */
#include "features/support/admin_chats_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"

#include <QPointer>

namespace lirano {

AdminChatsNotifier::AdminChatsNotifier(ApiClient &api, Clock &clock, QObject *parent)
    : StateNotifier<AdminChatsState>({}, parent), m_api(api), m_clock(clock) {}

AdminChatsNotifier::~AdminChatsNotifier() = default;

void AdminChatsNotifier::open() {
  load();
  // Opening again loads again but keeps the running timer, so polls do not double.
  if (!m_poll) {
    m_poll = m_clock.createTimer(this);
    connect(m_poll.get(), &ClockTimer::timeout, this, [this] { load(); });
    m_poll->start(pollInterval);
  }
}

QCoro::Task<> AdminChatsNotifier::load() {
  // The notifier may be destroyed during the wait; the pointer is checked before members are used
  // again.
  QPointer<AdminChatsNotifier> self(this);
  ApiClient &api = m_api;
  try {
    const Json list = co_await api.getAdminChats();
    auto chats = wire::decodeList(list, AdminChatItem::fromJson, "чаты");
    if (!self)
      co_return;
    setState(AdminChatsState{std::move(chats), false});
  } catch (const std::exception &) {
    if (self)
      logCaught(api.failures(&lcNotify, "SUPPORT"), "loading the administrator's chats");
    // The state starts as loading, so a failed first load has to end that; later failures change
    // nothing.
    if (self && state().loading)
      setState(AdminChatsState{state().chats, false});
  }
}

} // namespace lirano
