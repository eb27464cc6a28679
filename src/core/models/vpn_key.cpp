#include "core/models/vpn_key.h"

#include "core/models/json_decode.h"

namespace lirano {

VpnKey VpnKey::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "ключ");
  VpnKey k;
  k.id = reqInt(json, "id");
  k.serverId = optInt(json, "server_id");
  k.serverName = optString(json, "server_name");
  k.connectionKey = reqString(json, "connection_key");
  k.isActive = optBool(json, "is_active").value_or(true);
  optInt(json, "server_online"); // type-checked only
  k.createdAt = reqTime(json, "created_at");
  return k;
}

Json VpnKey::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  if (serverId)
    j["server_id"] = *serverId;
  if (serverName)
    j["server_name"] = serverName->toStdString();
  j["connection_key"] = connectionKey.toStdString();
  j["is_active"] = isActive;
  j["created_at"] = formatIsoTimestamp(createdAt).toStdString();
  return j;
}

} // namespace lirano
