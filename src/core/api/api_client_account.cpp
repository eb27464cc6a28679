// Sign-in, registration, profile and the start-up bundle.
#include "core/api/api_client.h"

namespace lirano {

namespace {
// An absent value and an empty string count as the same thing here, so an optional field is left
// out of the body rather than sent as "".
bool present(const std::optional<QString> &v) {
  return v && !v->isEmpty();
}
} // namespace

// Not a coroutine itself: the body is filled before object() is called, and the task that object()
// makes is handed straight back, so object() is what checks the answer's shape.
QCoro::Task<Json> ApiClient::login(QString username, QString password,
                                   std::optional<QString> fcmToken) {
  Json body = Json::object();
  body["username"] = username.toStdString();
  body["password"] = password.toStdString();
  body["client_type"] = "app";
  if (present(fcmToken))
    body["fcm_token"] = fcmToken->toStdString();
  return object(ApiRequest::post(ApiEndpoints::login, std::move(body)));
}

// The four required fields are sent even when they are empty; the referral code, push token and
// device id appear in the body only when they hold text.
QCoro::Task<Json> ApiClient::registerUser(QString username, QString name, QString email,
                                          QString password, QString referralCode,
                                          std::optional<QString> fcmToken,
                                          std::optional<QString> deviceId) {
  Json body = Json::object();
  body["username"] = username.toStdString();
  body["name"] = name.toStdString();
  body["email"] = email.toStdString();
  body["password"] = password.toStdString();
  if (!referralCode.isEmpty())
    body["referral_code"] = referralCode.toStdString();
  if (present(fcmToken))
    body["fcm_token"] = fcmToken->toStdString();
  if (present(deviceId))
    body["device_id"] = deviceId->toStdString();
  // A registration changes state on the backend, and repeating one whose answer was lost could
  // collide with the account just made. It therefore carries the at-most-once mark, which login
  // does not.
  return object(ApiRequest::post(ApiEndpoints::registerUser, std::move(body)).sentAtMostOnce());
}

// Unlike the optional token in login and registerUser, this one is sent as given, even when empty.
QCoro::Task<> ApiClient::updateFcmToken(QString token) {
  Json body = Json::object();
  body["fcm_token"] = token.toStdString();
  return nothing(ApiRequest::post(ApiEndpoints::fcmToken, std::move(body)));
}

QCoro::Task<Json> ApiClient::changePassword(QString oldPassword, QString newPassword) {
  Json body = Json::object();
  body["old_password"] = oldPassword.toStdString();
  body["new_password"] = newPassword.toStdString();
  return object(ApiRequest::post(ApiEndpoints::changePassword, std::move(body)));
}

QCoro::Task<Json> ApiClient::getProfile() {
  return object(ApiRequest::get(ApiEndpoints::me));
}

QCoro::Task<Json> ApiClient::updateProfile(QString name) {
  Json body = Json::object();
  body["name"] = name.toStdString();
  return object(ApiRequest::put(ApiEndpoints::me, std::move(body)));
}

QCoro::Task<Json> ApiClient::getAppStartup() {
  return object(ApiRequest::get(ApiEndpoints::appStartup));
}

QCoro::Task<Json> ApiClient::getAppVersion() {
  return object(ApiRequest::get(ApiEndpoints::appVersion));
}

} // namespace lirano
