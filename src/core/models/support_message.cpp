/*
 * Converts support messages between the wire or cache JSON and SupportMessage, and makes copies
 * that differ in delivery state.
 */
#include "core/models/support_message.h"

#include "core/models/json_decode.h"

namespace lirano {

SupportMessage SupportMessage::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "сообщение");
  // Status stays at its default, sent, and the local image stays unset, so a message written by
  // toJson while sending or failed reads back as sent.
  SupportMessage m;
  m.id = reqInt(json, "id");
  m.userId = reqInt(json, "user_id");
  m.sender = reqString(json, "sender");
  m.text = optString(json, "text");
  m.imageUrl = optString(json, "image_url");
  m.isRead = optBool(json, "is_read").value_or(false);
  m.createdAt = reqTime(json, "created_at");
  return m;
}

Json SupportMessage::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["user_id"] = userId;
  j["sender"] = sender.toStdString();
  j["text"] = text ? Json(text->toStdString()) : Json(nullptr);
  j["image_url"] = imageUrl ? Json(imageUrl->toStdString()) : Json(nullptr);
  j["is_read"] = isRead;
  j["created_at"] = formatIsoTimestamp(createdAt).toStdString();
  return j;
}

SupportMessage SupportMessage::copyWith(MessageStatus newStatus) const {
  SupportMessage m = *this;
  m.status = newStatus;
  return m;
}

} // namespace lirano
