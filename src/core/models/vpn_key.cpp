/*
 * Reads and writes VPN keys; both fromJson overloads share one reader, and passing a time is what
 * selects the lenient rules.
 */
#include "core/models/vpn_key.h"

#include "core/models/json_decode.h"

namespace lirano {

namespace {

// `now` absent: strict.
VpnKey read(const Json &json, const QDateTime *now) {
  using namespace wire;
  requireObject(json, "ключ");
  VpnKey k;
  k.id = now ? optInt(json, "id").value_or(0) : reqInt(json, "id");
  k.serverId = optInt(json, "server_id");
  k.serverName = optString(json, "server_name");
  k.connectionKey = now ? optString(json, "connection_key").value_or(QString())
                        : reqString(json, "connection_key");
  // A missing flag counts as active under both sets of rules.
  k.isActive = optBool(json, "is_active").value_or(true);
  // The lenient form does not look at this member, so a wrong type there cannot fail the read.
  if (!now)
    optInt(json, "server_online"); // type-checked only
  k.createdAt = now ? optTime(json, "created_at").value_or(*now) : reqTime(json, "created_at");
  return k;
}

} // namespace

VpnKey VpnKey::fromJson(const Json &json) {
  return read(json, nullptr);
}

// Passing the address is enough, since read uses it only during the call and copies the time into
// the key.
VpnKey VpnKey::fromJson(const Json &json, const QDateTime &now) {
  return read(json, &now);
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
