/*
 * Runs each request through a chain of interceptors around one network call. The stages see the
 * request first, then the transport sends it, and then they see either the answer or the failure,
 * in the same order each time. A failure can still turn into an answer if a stage resolves it. The
 * closed flag is checked again after waits, since the owner may call close() while a request is
 * suspended.
 */
#include "core/api/api_pipeline.h"

#include "core/api/auth_interceptor.h"
#include "core/api/domain_manager.h"
#include "core/api/request_log_interceptor.h"
#include "core/api/retry_interceptor.h"

namespace lirano {

// The stages are added after construction, so each receives a reference to a complete object. They
// are owned by the pipeline and hold no share in it. The order matters: on a failure, retry is
// asked before auth, and auth before the log.
std::shared_ptr<ApiPipeline> ApiPipeline::create(Collaborators c) {
  std::shared_ptr<ApiPipeline> p(new ApiPipeline(std::move(c)));
  p->m_chain.push_back(std::make_unique<RetryInterceptor>(*p));
  p->m_chain.push_back(std::make_unique<AuthInterceptor>(*p));
  p->m_chain.push_back(std::make_unique<RequestLogInterceptor>(*p));
  return p;
}

// The transport's initialiser may fill m_ownNetwork, so that member has to stay declared before
// m_transport.
ApiPipeline::ApiPipeline(Collaborators c)
    : m_domains(&c.domains), m_secure(c.secure), m_clock(c.clock), m_debugLog(c.debugLog),
      m_transport(ownOrShared(m_ownNetwork, c.network), c.clock),
      m_baseUrl(c.domains.effectiveEndpoint()) {}

ApiPipeline::~ApiPipeline() = default;

void ApiPipeline::close() {
  // Set before the cancelling, so that a request resumed by it already finds the pipeline closed.
  m_closed = true;
  m_transport.scope().cancelAll();
}

ApiRequest ApiPipeline::prepare(ApiRequest request) const {
  if (request.baseUrl.isEmpty())
    request.baseUrl = m_baseUrl;
  return request;
}

HttpTransport::Call ApiPipeline::toCall(const ApiRequest &request) const {
  HttpTransport::Call call;
  call.method = request.method;
  call.url = request.url();
  call.headers.insert("Accept", "application/json");
  // A multipart content type must name the boundary of its parts, which is not known here, so no
  // JSON default is set for a form.
  if (!request.multipart)
    call.headers.insert("Content-Type", "application/json");
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
    call.headers.insert(it.key(), it.value());
  if (request.body)
    call.body = QByteArray::fromStdString(request.body->dump());
  call.multipart = request.multipart;
  call.timeouts = request.timeouts;
  call.resendable = request.resendable;
  return call;
}

QCoro::Task<ApiResponse> ApiPipeline::fetch(ApiRequest request) {
  // Holds the pipeline until this coroutine ends, even if the client releases its share during a
  // wait.
  auto self = shared_from_this();
  const auto cancelled = [&request] {
    ApiFailure f(FailureKind::cancelled, QStringLiteral("request cancelled"));
    f.method = request.method;
    f.path = request.path;
    return f;
  };
  if (m_closed)
    throw cancelled();
  // A stage that throws here ends the request at once: this loop is outside the try block, so no
  // stage's onError is called.
  for (auto &stage : m_chain) {
    co_await stage->onRequest(request);
    if (m_closed)
      throw cancelled();
  }

  // The failure is carried out of the handler because co_await is not allowed inside a catch
  // block.
  std::optional<ApiFailure> failure;
  try {
    HttpTransport::Call call = toCall(request); // named: no temporaries inside co_await
    ApiResponse response = co_await m_transport.perform(std::move(call));
    if (m_closed)
      throw cancelled();
    for (auto &stage : m_chain)
      stage->onResponse(request, response);
    co_return response;
  } catch (ApiFailure &f) {
    // Adds the request's method and path to the failure before the stages or the caller see it.
    f.method = request.method;
    f.path = request.path;
    failure = std::move(f);
  }
  for (auto &stage : m_chain) {
    if (m_closed)
      break; // the client is gone: no repeats, no logging through its collaborators
    // The first stage to return an answer settles the request, and the stages after it are not
    // told of the failure.
    std::optional<ApiResponse> resolved = co_await stage->onError(*failure, request);
    if (resolved)
      co_return std::move(*resolved);
  }
  throw ApiFailure(*failure);
}

} // namespace lirano
