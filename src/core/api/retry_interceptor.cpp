/*
 * Turns some failures into a second attempt by sending a copy of the request through the client
 * again. A receive time-out is repeated directly, while a connection failure first moves the
 * client to the next endpoint. Each path has its own flag, so having used one does not block the
 * other.
 */
#include "core/api/retry_interceptor.h"

#include "core/api/api_pipeline.h"
#include "core/api/domain_manager.h"
#include "core/logging/log.h"
#include "core/logging/try_or_log.h"

namespace lirano {

namespace {
const QString kTimeoutRetried = QStringLiteral("_timeoutRetried");
const QString kDomainRetried = QStringLiteral("_domainRetried");
} // namespace

QCoro::Task<std::optional<ApiResponse>> RetryInterceptor::repeat(ApiRequest request) {
  try {
    ApiResponse response = co_await m_client.fetch(std::move(request));
    co_return response;
  } catch (const ApiFailure &) {
    // The caller sees the first failure, not the repeat's.
    logCaught(FailureLog{&lcApi, QStringLiteral("API"), m_client.debugLog()},
              "repeating the request");
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ApiResponse>> RetryInterceptor::onError(const ApiFailure &failure,
                                                                  ApiRequest &request) {
  const FailureKind kind = failure.kind();
  if (kind == FailureKind::receiveTimeout && !request.extra.value(kTimeoutRetried).toBool()) {
    // Set before repeat() copies the request, so the copy carries the flag.
    request.extra[kTimeoutRetried] = true;
    std::optional<ApiResponse> response = co_await repeat(request);
    co_return response;
  }
  if ((kind == FailureKind::connectionTimeout || kind == FailureKind::connectionError) &&
      !request.extra.value(kDomainRetried).toBool()) {
    DomainManager *domains = m_client.domains();
    if (!domains)
      co_return std::nullopt;
    const std::optional<QString> next = co_await domains->switchToNext();
    // The client may have been closed while the switch was awaited, so this is tested after the
    // co_await.
    if (!next || m_client.isClosed())
      co_return std::nullopt;
    // The request carries its own base URL, so both it and the client are moved to the new
    // endpoint.
    m_client.setBaseUrl(*next);
    request.baseUrl = *next;
    request.extra[kDomainRetried] = true;
    std::optional<ApiResponse> response = co_await repeat(request);
    co_return response;
  }
  co_return std::nullopt;
}

} // namespace lirano
