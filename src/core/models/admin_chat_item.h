#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// One conversation in the administrators' chat list ("/support/admin/chats").
struct AdminChatItem {
  qint64 userId = 0;
  QString username = QStringLiteral("User");
  QString lastMessage;
  QString lastMessageSender;
  std::optional<QDateTime> lastMessageAt;
  int unreadCount = 0;

  static AdminChatItem fromJson(const Json &json);
};

} // namespace lirano
