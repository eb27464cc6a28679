#include "features/support/support_chat_state.h"

namespace lirano {

QList<SupportMessage> SupportChatState::merge(const QList<SupportMessage> &server,
                                              const QList<SupportMessage> &current) {
  QList<SupportMessage> out = server;
  for (const SupportMessage &m : current)
    if (m.id < 0)
      out.append(m);
  return out;
}

} // namespace lirano
