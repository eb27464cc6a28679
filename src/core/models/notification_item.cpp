/*
 * Turns one inbox notice from server JSON into a NotificationItem through the wire readers; only
 * the user id and the read flag may be missing.
 */
#include "core/models/notification_item.h"

#include "core/models/json_decode.h"

namespace lirano {

NotificationItem NotificationItem::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "уведомление");
  NotificationItem n;
  n.id = reqInt(json, "id");
  n.userId = optInt(json, "user_id");
  n.title = reqString(json, "title");
  n.body = reqString(json, "body");
  n.createdAt = reqTime(json, "created_at");
  n.isRead = optBool(json, "is_read").value_or(false);
  return n;
}

} // namespace lirano
