#pragma once

#include "core/api/interceptor.h"

namespace lirano {

class ApiPipeline;

// Points each request at the endpoint currently chosen by the DomainManager and prints one
// console line per request: method, path, status and duration, nothing else.
class RequestLogInterceptor final : public Interceptor {
public:
  explicit RequestLogInterceptor(ApiPipeline &client) : m_client(client) {}

  QCoro::Task<> onRequest(ApiRequest &request) override;
  void onResponse(const ApiRequest &request, const ApiResponse &response) override;
  QCoro::Task<std::optional<ApiResponse>> onError(const ApiFailure &failure,
                                                  ApiRequest &request) override;

private:
  ApiPipeline &m_client;
};

} // namespace lirano
