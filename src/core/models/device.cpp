/*
 * Keeps the device's JSON whole and decodes a member only when its accessor is called. A badly
 * typed member therefore passes fromJson and throws DecodeError later, from the accessor that
 * reads it.
 */
#include "core/models/device.h"

#include "core/models/json_decode.h"

namespace lirano {

Device Device::fromJson(const Json &json) {
  return Device{wire::requireObject(json, "устройство")};
}

std::optional<QString> Device::deviceId() const {
  return wire::optString(raw, "device_id");
}
std::optional<QString> Device::deviceName() const {
  return wire::optString(raw, "device_name");
}
std::optional<QString> Device::customName() const {
  return wire::optString(raw, "custom_name");
}
std::optional<QString> Device::deviceType() const {
  return wire::optString(raw, "device_type");
}
std::optional<QDateTime> Device::createdAt() const {
  return wire::optTime(raw, "created_at");
}
std::optional<QString> Device::serverLocation() const {
  return wire::optString(raw, "server_location");
}

std::optional<QString> Device::serverName() const {
  return wire::optString(raw, "server_name");
}

QString Device::displayName() const {
  const auto custom = customName();
  // An empty custom name counts as none: with "custom_name" "" and "device_name" "PC" the result
  // is "PC".
  if (custom && !custom->isEmpty())
    return *custom;
  return deviceName().value_or(QString());
}

VpnKey Device::key() const {
  using namespace wire;
  VpnKey k;
  k.id = reqInt(raw, "key_id");
  k.serverId = optInt(raw, "server_id");
  k.serverName = optString(raw, "server_name");
  k.connectionKey = optString(raw, "connection_key").value_or(QString());
  k.isActive = optBool(raw, "is_active").value_or(true);
  // Required here, as "key_id" is, so a device lacking it makes key() throw, while createdAt()
  // just returns nothing.
  k.createdAt = reqTime(raw, "created_at");
  return k;
}

} // namespace lirano
