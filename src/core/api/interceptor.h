#pragma once

#include "core/api/api_types.h"

#include <QCoroTask>

#include <optional>

namespace lirano {

// One stage of the request pipeline. Requests pass every stage in chain order before they are
// sent; answers pass onResponse; failures pass onError in chain order until a stage resolves
// them with a response.
class Interceptor {
public:
  virtual ~Interceptor() = default;
  virtual QCoro::Task<> onRequest(ApiRequest &request);
  virtual void onResponse(const ApiRequest &request, const ApiResponse &response);
  // A response ends the failure pass; nothing passes the failure on.
  virtual QCoro::Task<std::optional<ApiResponse>> onError(const ApiFailure &failure,
                                                          ApiRequest &request);
};

} // namespace lirano
