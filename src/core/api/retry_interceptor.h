#pragma once

#include "core/api/interceptor.h"

namespace lirano {

class ApiPipeline;

// Repeats a request once after a receive time-out, and once on another endpoint after a
// connection failure; the flags travel with the request, so a repeat is never repeated again.
class RetryInterceptor final : public Interceptor {
public:
  explicit RetryInterceptor(ApiPipeline &client) : m_client(client) {}
  QCoro::Task<std::optional<ApiResponse>> onError(const ApiFailure &failure,
                                                  ApiRequest &request) override;

private:
  QCoro::Task<std::optional<ApiResponse>> repeat(ApiRequest request);
  ApiPipeline &m_client;
};

} // namespace lirano
