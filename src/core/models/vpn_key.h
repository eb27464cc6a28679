#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// A device's VPN key: the VLESS link and the server it points at.
struct VpnKey {
  qint64 id = 0;
  std::optional<qint64> serverId;
  std::optional<QString> serverName;
  QString connectionKey; // the VLESS link; never logged
  bool isActive = true;
  QDateTime createdAt;

  static VpnKey fromJson(const Json &json);
  // "id", "server_id", "server_name", "connection_key", "is_active", "created_at" (the key cache
  // form); absent optional members are left out.
  Json toJson() const;
};

} // namespace lirano
