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

  // The one key reader. Strict, as the catalogue fixes the record: "id", "connection_key" and
  // "created_at" are required and "server_online" must be an integer.
  static VpnKey fromJson(const Json &json);
  // Lenient, for answers and the key cache, whose writers may leave members out (the emergency
  // hour caches the link alone; a temporary server may send no link): a missing id is 0, a
  // missing link empty, a missing time `now`. Still only an object, with members of their types.
  static VpnKey fromJson(const Json &json, const QDateTime &now);
  // "id", "server_id", "server_name", "connection_key", "is_active", "created_at" (the key cache
  // form); absent optional members are left out.
  Json toJson() const;
};

} // namespace lirano
