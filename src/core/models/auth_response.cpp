/*
 * Decodes an answer in which both tokens and "user" are required while "devices" is optional.
 */
#include "core/models/auth_response.h"

#include "core/models/json_decode.h"

namespace lirano {

AuthResponse AuthResponse::fromJson(const Json &json) {
  using namespace wire;
  requireObject(json, "ответ входа");
  AuthResponse r;
  r.accessToken = reqString(json, "access_token");
  r.refreshToken = reqString(json, "refresh_token");
  const Json *user = optObject(json, "user");
  if (!user)
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: поле \"user\" отсутствует"));
  r.user = User::fromJson(*user);
  // An absent list leaves the field unset, unlike an empty one; an entry that is not an object
  // fails the whole answer.
  if (const Json *devices = optArray(json, "devices"))
    r.devices = decodeList(*devices, Device::fromJson, "devices");
  return r;
}

} // namespace lirano
