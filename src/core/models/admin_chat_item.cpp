/*
 * Decodes one chat entry: "user_id" is required, the other members fall back to defaults when
 * absent or null, and a wrong type throws DecodeError.
 */
#include "core/models/admin_chat_item.h"

#include "core/models/json_decode.h"

namespace lirano {

AdminChatItem AdminChatItem::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "чат");
  AdminChatItem c;
  c.userId = reqInt(json, "user_id");
  // An empty name is kept as it is; only an absent or null one becomes "User".
  c.username = optString(json, "username").value_or(QStringLiteral("User"));
  c.lastMessage = optString(json, "last_message").value_or(QString());
  c.lastMessageSender = optString(json, "last_message_sender").value_or(QString());
  c.lastMessageAt = optTime(json, "last_message_at");
  c.unreadCount = int(optInt(json, "unread_count").value_or(0));
  return c;
}

} // namespace lirano
