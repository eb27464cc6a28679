#pragma once

#include "core/models/support_message.h"

#include <QList>

namespace lirano {

// One open support conversation: the messages in display order and whether the first list is
// still awaited.
struct SupportChatState {
  QList<SupportMessage> messages;
  bool loading = true;

  // The server's list followed by the local (negative-id) entries of `current`, in their order:
  // bubbles still sending, failed or restored survive every poll.
  static QList<SupportMessage> merge(const QList<SupportMessage> &server,
                                     const QList<SupportMessage> &current);
};

} // namespace lirano
