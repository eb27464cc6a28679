/*
 * By default a stage changes nothing and resolves no failure, so subclasses override only the
 * hooks they need.
 */
#include "core/api/interceptor.h"

namespace lirano {

QCoro::Task<> Interceptor::onRequest(ApiRequest &) {
  co_return;
}

void Interceptor::onResponse(const ApiRequest &, const ApiResponse &) {}

QCoro::Task<std::optional<ApiResponse>> Interceptor::onError(const ApiFailure &, ApiRequest &) {
  co_return std::nullopt;
}

} // namespace lirano
