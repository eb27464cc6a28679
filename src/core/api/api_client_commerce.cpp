// Routing lists, referral programme, promo codes and prices.
#include "core/api/api_client.h"

namespace lirano {

QCoro::Task<Json> ApiClient::getBypassRuDomains() {
  return object(ApiRequest::get(ApiEndpoints::bypassRuDomains));
}

QCoro::Task<Json> ApiClient::getAdblockDomains() {
  return object(ApiRequest::get(ApiEndpoints::adblockDomains));
}

QCoro::Task<Json> ApiClient::getMyReferral() {
  return object(ApiRequest::get(ApiEndpoints::myReferral));
}

QCoro::Task<Json> ApiClient::getMyPromos() {
  return object(ApiRequest::get(ApiEndpoints::myPromos));
}

// Applying a code has an effect that a repeat could run into, so the request is marked for a
// single send, unlike the price queries below.
QCoro::Task<Json> ApiClient::applyPromoCode(QString code) {
  Json body = Json::object();
  body["code"] = code.toStdString();
  return object(ApiRequest::post(ApiEndpoints::applyPromo, std::move(body)).sentAtMostOnce());
}

QCoro::Task<Json> ApiClient::calculatePrice(QString planCode) {
  ApiRequest request = ApiRequest::get(ApiEndpoints::calculatePrice);
  request.addQuery(QStringLiteral("plan_code"), planCode);
  return object(std::move(request));
}

// The codes travel in one parameter joined by commas: "a" and "b" become plan_codes=a,b. A comma
// inside a code could not be told from the separator, and an empty list still sends the parameter
// with an empty value.
QCoro::Task<Json> ApiClient::calculatePrices(QStringList planCodes) {
  ApiRequest request = ApiRequest::get(ApiEndpoints::calculatePrices);
  request.addQuery(QStringLiteral("plan_codes"), planCodes.join(QLatin1Char(',')));
  return object(std::move(request));
}

} // namespace lirano
