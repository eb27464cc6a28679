#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// Delivery state of a support message on this device; never travels.
enum class MessageStatus { sent, sending, failed };

// One message of a support conversation.
struct SupportMessage {
  qint64 id = 0;
  qint64 userId = 0;
  QString sender; // "user" or "admin"
  std::optional<QString> text;
  std::optional<QString> imageUrl;
  bool isRead = false;
  QDateTime createdAt;
  MessageStatus status = MessageStatus::sent;
  std::optional<QString> localImageData; // base64 of an image picked on this device

  static SupportMessage fromJson(const Json &json);
  // The cached form: the wire keys, "text" and "image_url" null when absent; status and the
  // local image are not written.
  Json toJson() const;
  // Only the status changes; everything else, the local image included, is kept.
  SupportMessage copyWith(MessageStatus newStatus) const;
};

} // namespace lirano
