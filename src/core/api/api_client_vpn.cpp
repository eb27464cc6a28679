// Plans, devices, regions and keys.
#include "core/api/api_client.h"

namespace lirano {

QCoro::Task<Json> ApiClient::getPlans() {
  return list(ApiRequest::get(ApiEndpoints::plans));
}

// Here only an absent region leaves the parameter out; an empty string is still sent as region=
// with no value.
QCoro::Task<Json> ApiClient::getDevices(std::optional<QString> region) {
  ApiRequest request = ApiRequest::get(ApiEndpoints::devices);
  if (region)
    request.addQuery(QStringLiteral("region"), *region);
  return list(std::move(request));
}

// Calls the pipeline directly instead of using object() or list(), because either of those shape
// checks would reject one of the two answers accepted here. It is therefore a coroutine of its own
// and has to do the preparing and fetching itself.
QCoro::Task<Json> ApiClient::bindDevice(QString deviceId, QString deviceName, QString deviceType,
                                        std::optional<QString> customName) {
  Json body = Json::object();
  body["device_id"] = deviceId.toStdString();
  body["device_name"] = deviceName.toStdString();
  if (customName)
    body["custom_name"] = customName->toStdString();
  body["device_type"] = deviceType.toStdString();
  body["platform"] = "windows";
  // The local copy keeps the pipeline alive while this coroutine is suspended, even if the client
  // is destroyed meanwhile. Nothing after the co_await may touch a member of the client;
  // wrapAsList is static and so fits this rule.
  auto pipeline = m_pipeline;
  // fetch() does not add the base address, so without prepare() the request would have just its
  // path as an address.
  ApiRequest request = pipeline->prepare(
      ApiRequest::post(ApiEndpoints::bindDevice, std::move(body)).sentAtMostOnce());
  ApiResponse response = co_await pipeline->fetch(std::move(request));
  // Some backend versions answer with the one bound device instead of the list.
  co_return wrapAsList(std::move(response.data));
}

QCoro::Task<> ApiClient::unbindDevice(QString deviceId) {
  return nothing(ApiRequest::del(ApiEndpoints::unbindDevice(deviceId)));
}

QCoro::Task<Json> ApiClient::getRegions() {
  return list(ApiRequest::get(ApiEndpoints::regions));
}

// The arguments travel in the query and the post is given no body. The 45 seconds apply to sending
// and to receiving, on top of 15 for connecting, so overall() comes to 105 seconds.
QCoro::Task<Json> ApiClient::switchRegion(QString regionCode, QString deviceId) {
  ApiRequest request = ApiRequest::post(ApiEndpoints::switchRegion);
  request.addQuery(QStringLiteral("region_code"), regionCode);
  request.addQuery(QStringLiteral("device_id"), deviceId);
  request.timeouts = Timeouts::sendReceive(std::chrono::seconds(45));
  return object(std::move(request));
}

// Each argument becomes a query parameter and is left out when it is not given, so a
// default-constructed request posts the bare path.
QCoro::Task<Json> ApiClient::activateTemporaryKey(TemporaryKeyRequest args) {
  ApiRequest request = ApiRequest::post(ApiEndpoints::activateTemporary);
  request.sentAtMostOnce();
  if (args.region)
    request.addQuery(QStringLiteral("region"), *args.region);
  if (args.excludeRegion)
    request.addQuery(QStringLiteral("exclude_region"), *args.excludeRegion);
  // The ids are joined into one parameter: 3 and 7 become exclude_server_ids=3,7. An empty list
  // must be skipped here, or the parameter would be sent with an empty value.
  if (!args.excludeServerIds.isEmpty()) {
    QStringList ids;
    for (qint64 id : args.excludeServerIds)
      ids.append(QString::number(id));
    request.addQuery(QStringLiteral("exclude_server_ids"), ids.join(QLatin1Char(',')));
  }
  if (args.hostingId)
    request.addQuery(QStringLiteral("hosting_id"), QString::number(*args.hostingId));
  return object(std::move(request));
}

QCoro::Task<> ApiClient::deactivateTemporaryKey() {
  return nothing(ApiRequest::post(ApiEndpoints::deactivateTemporary).sentAtMostOnce());
}

QCoro::Task<Json> ApiClient::checkConnectionHealth(qint64 keyId) {
  ApiRequest request = ApiRequest::get(ApiEndpoints::connectionHealth);
  request.addQuery(QStringLiteral("key_id"), QString::number(keyId));
  return object(std::move(request));
}

QCoro::Task<Json> ApiClient::createCascadeKeys(QString deviceId, QString deviceName) {
  Json body = Json::object();
  body["device_id"] = deviceId.toStdString();
  body["device_name"] = deviceName.toStdString();
  ApiRequest request = ApiRequest::post(ApiEndpoints::cascadeCreate, std::move(body));
  // Allows 30 seconds each for sending and receiving, so with the 15 for connecting overall()
  // gives 75 seconds.
  request.timeouts = Timeouts::sendReceive(std::chrono::seconds(30));
  return object(std::move(request));
}

QCoro::Task<Json> ApiClient::getCascadeKeys(QString deviceId) {
  ApiRequest request = ApiRequest::get(ApiEndpoints::cascadeList);
  request.addQuery(QStringLiteral("device_id"), deviceId);
  return object(std::move(request));
}

// Both device fields may be missing, in which case the body holds just the platform. An empty but
// given string is still sent, unlike in registerUser.
QCoro::Task<Json> ApiClient::requestEmergencyAccess(std::optional<QString> deviceId,
                                                    std::optional<QString> deviceName) {
  Json body = Json::object();
  if (deviceId)
    body["device_id"] = deviceId->toStdString();
  if (deviceName)
    body["device_name"] = deviceName->toStdString();
  body["platform"] = "windows";
  return object(ApiRequest::post(ApiEndpoints::emergencyAccess, std::move(body)).sentAtMostOnce());
}

} // namespace lirano
