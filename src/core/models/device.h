#pragma once

#include "core/models/vpn_key.h"
#include "core/util/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

// A device bound to the account. The backend's object is kept whole (the device caches store it
// as the server sent it); the accessors read its members with the wire rules and throw
// DecodeError on a member of the wrong type.
struct Device {
  Json raw;

  static Device fromJson(const Json &json); // must be an object

  std::optional<QString> deviceId() const;
  std::optional<QString> deviceName() const;
  std::optional<QString> customName() const;
  // "custom_name" when present and not empty, else "device_name" (empty when neither).
  QString displayName() const;
  std::optional<QString> deviceType() const;
  std::optional<QDateTime> createdAt() const;
  std::optional<QString> serverLocation() const;
  // "server_name" alone, for lists: a device without a key has none (and no other key member).
  std::optional<QString> serverName() const;
  // The key members: "key_id", "server_id", "server_name", "connection_key" (empty when
  // absent), "is_active" (true when absent), "created_at".
  VpnKey key() const;
};

} // namespace lirano
