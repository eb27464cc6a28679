#pragma once

#include "core/api/http_transport.h"
#include "core/api/interceptor.h"
#include "core/async/clock.h"
#include "core/logging/file_log.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

#include <memory>
#include <vector>

namespace lirano {

class DomainManager;
class SecureStorage;

// The configured HTTP client behind one ApiClient: base address, default headers, time-outs and
// the interceptor chain (retry, auth, request log). Shared-owned, so a request in flight keeps
// it alive even when its ApiClient is gone.
class ApiPipeline : public std::enable_shared_from_this<ApiPipeline> {
public:
  struct Collaborators {
    DomainManager &domains;
    SecureStorage &secure;
    Clock &clock;
    FileLog debugLog;
    QNetworkAccessManager *network = nullptr;
  };

  static std::shared_ptr<ApiPipeline> create(Collaborators c);
  ~ApiPipeline();

  // Sends the request through the whole chain. Throws ApiFailure.
  QCoro::Task<ApiResponse> fetch(ApiRequest request);
  // A request with this client's base address and default time-outs.
  ApiRequest prepare(ApiRequest request) const;

  const QString &baseUrl() const { return m_baseUrl; }
  void setBaseUrl(const QString &url) { m_baseUrl = url; }

  DomainManager &domains() const { return m_domains; }
  SecureStorage &secure() const { return m_secure; }
  Clock &clock() const { return m_clock; }
  const FileLog &debugLog() const { return m_debugLog; }
  HttpTransport &transport() { return m_transport; }
  // One line to vpn_debug.log; never fails, never creates the folder.
  void logToFile(const QString &message) const { m_debugLog.write(message); }

private:
  explicit ApiPipeline(Collaborators c);
  HttpTransport::Call toCall(const ApiRequest &request) const;

  DomainManager &m_domains;
  SecureStorage &m_secure;
  Clock &m_clock;
  FileLog m_debugLog;
  std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
  HttpTransport m_transport;
  QString m_baseUrl;
  std::vector<std::unique_ptr<Interceptor>> m_chain;
};

} // namespace lirano
