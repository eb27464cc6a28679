#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// One notice of the inbox ("/notifications/my").
struct NotificationItem {
  qint64 id = 0;
  std::optional<qint64> userId;
  QString title;
  QString body;
  QDateTime createdAt;
  bool isRead = false;

  static NotificationItem fromJson(const Json &json);
};

} // namespace lirano
