#pragma once

#include "core/api/domain_manager.h"
#include "core/api/http_transport.h"
#include "core/api/interceptor.h"
#include "core/async/clock.h"
#include "core/logging/file_log.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QPointer>

#include <memory>
#include <vector>

namespace lirano {

class SecureStorage;

// The configured HTTP client behind one ApiClient: base address, default headers, time-outs and
// the interceptor chain (retry, auth, request log). Shared-owned by the client and the requests
// in flight; when the client goes, close() cancels those requests while the collaborators
// still exist, and nothing touches the collaborators afterwards.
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
  // Cancels every request in flight (they fail as cancelled) and refuses new ones.
  void close();
  bool isClosed() const { return m_closed; }
  // A request with this client's base address and default time-outs.
  ApiRequest prepare(ApiRequest request) const;

  const QString &baseUrl() const { return m_baseUrl; }
  void setBaseUrl(const QString &url) { m_baseUrl = url; }

  // Null once the DomainManager is gone (then the base address simply stays).
  DomainManager *domains() const { return m_domains.data(); }
  SecureStorage &secure() const { return m_secure; }
  Clock &clock() const { return m_clock; }
  const FileLog &debugLog() const { return m_debugLog; }
  HttpTransport &transport() { return m_transport; }
  // One line to vpn_debug.log; never fails, never creates the folder.
  void logToFile(const QString &message) const { m_debugLog.write(message); }

private:
  explicit ApiPipeline(Collaborators c);
  HttpTransport::Call toCall(const ApiRequest &request) const;

  QPointer<DomainManager> m_domains;
  SecureStorage &m_secure;
  Clock &m_clock;
  FileLog m_debugLog;
  std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
  HttpTransport m_transport;
  QString m_baseUrl;
  std::vector<std::unique_ptr<Interceptor>> m_chain;
  bool m_closed = false;
};

} // namespace lirano
