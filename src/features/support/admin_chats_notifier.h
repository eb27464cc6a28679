#pragma once

#include "core/async/clock.h"
#include "core/models/admin_chat_item.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace lirano {

class ApiClient;

struct AdminChatsState {
  QList<AdminChatItem> chats; // in the server's order
  bool loading = true;
};

// The support staff's list of conversations, while its screen is open: loaded at opening and
// every 15 seconds. Failures are silent and keep the list.
class AdminChatsNotifier : public StateNotifier<AdminChatsState> {
  Q_OBJECT
public:
  static constexpr Millis pollInterval{15'000};

  AdminChatsNotifier(ApiClient &api, Clock &clock, QObject *parent = nullptr);
  ~AdminChatsNotifier() override;

  // Loads at once and starts the poll.
  void open();
  QCoro::Task<> load();

private:
  ApiClient &m_api;
  Clock &m_clock;
  std::unique_ptr<ClockTimer> m_poll;
};

} // namespace lirano
