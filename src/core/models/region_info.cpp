/*
 * Reads a region from server JSON, leaving the latency unset until something measures it.
 */
#include "core/models/region_info.h"

#include "core/models/json_decode.h"

namespace lirano {

RegionInfo RegionInfo::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "регион");
  RegionInfo r;
  reqInt(json, "id"); // required, not kept
  r.name = reqString(json, "name");
  r.code = reqString(json, "code");
  r.flagEmoji = optString(json, "flag_emoji").value_or(QString());
  r.pingHost = optString(json, "ping_host");
  optInt(json, "server_count"); // type-checked only
  // The full object still carries the id and server count, which have no field here.
  r.raw = json;
  return r;
}

} // namespace lirano
