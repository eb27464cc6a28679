#pragma once

#include "core/models/support_message.h"

#include <QList>
#include <QString>

#include <optional>

namespace lirano {

// The conversation kept in the preference store so the chat opens at once. Server messages are
// stored in the wire form. Local entries (negative ids) are by definition not delivered: they
// keep their picked image ("local_image_data") and come back as `failed`, so the person can
// retry them and never sees an unsent message with a delivered tick.
struct SupportChatCache {
  static QString encode(const QList<SupportMessage> &messages);
  // Absent when the text is not a list of messages (a broken cache is ignored as a whole).
  static std::optional<QList<SupportMessage>> decode(const QString &text);
};

} // namespace lirano
