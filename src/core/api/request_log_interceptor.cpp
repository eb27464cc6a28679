/*
 * Stamps each outgoing request with the current base URL and a start time, then logs the elapsed
 * time once an answer or a failure comes back. The stamp lives in the request's extra map, so
 * overlapping requests keep separate timings. The failure hook only logs and returns nullopt,
 * leaving the failure for another stage to resolve.
 */
#include "core/api/request_log_interceptor.h"

#include "core/api/api_pipeline.h"
#include "core/api/domain_manager.h"
#include "core/logging/log.h"

namespace lirano {

namespace {
const QString kStartTime = QStringLiteral("_startTime");
}

QCoro::Task<> RequestLogInterceptor::onRequest(ApiRequest &request) {
  // Without a domain manager the client's own base URL stays in force.
  if (DomainManager *domains = m_client.domains()) {
    const QString effective = domains->effectiveEndpoint();
    if (m_client.baseUrl() != effective)
      m_client.setBaseUrl(effective);
  }
  request.baseUrl = m_client.baseUrl();
  request.extra[kStartTime] = m_client.clock().epochMs();
  co_return;
}

void RequestLogInterceptor::onResponse(const ApiRequest &request, const ApiResponse &response) {
  if (!request.extra.contains(kStartTime))
    return;
  const qint64 ms = m_client.clock().epochMs() - request.extra.value(kStartTime).toLongLong();
  qCInfo(lcApi).noquote() << QStringLiteral("API: %1 %2 → %3 in %4ms")
                                 .arg(QString::fromLatin1(request.method), request.path)
                                 .arg(response.status)
                                 .arg(ms);
}

QCoro::Task<std::optional<ApiResponse>> RequestLogInterceptor::onError(const ApiFailure &failure,
                                                                       ApiRequest &request) {
  // A request that was never stamped falls back to the current time and so reports about 0 ms.
  const qint64 started = request.extra.value(kStartTime, m_client.clock().epochMs()).toLongLong();
  qCInfo(lcApi).noquote() << QStringLiteral("API: %1 %2 → %3 ERROR in %4ms: %5")
                                 .arg(QString::fromLatin1(request.method), request.path)
                                 .arg(failure.status().value_or(0))
                                 .arg(m_client.clock().epochMs() - started)
                                 .arg(toString(failure.kind()));
  co_return std::nullopt;
}

} // namespace lirano
