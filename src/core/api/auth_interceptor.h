#pragma once

#include "core/api/interceptor.h"

#include <QStringList>

namespace lirano {

class ApiPipeline;

// Adds the bearer token, and after a 401 buys a new token with the refresh token and repeats
// the request once. Only one refresh runs in the whole process at a time; a 401 that arrives
// meanwhile goes straight to its caller. Token handling is written to vpn_debug.log (never the
// tokens themselves).
class AuthInterceptor final : public Interceptor {
public:
  explicit AuthInterceptor(ApiPipeline &client) : m_client(client) {}

  QCoro::Task<> onRequest(ApiRequest &request) override;
  QCoro::Task<std::optional<ApiResponse>> onError(const ApiFailure &failure,
                                                  ApiRequest &request) override;

  // Paths that travel without a token (substring match).
  static const QStringList &tokenFreePaths();
  static bool isTokenFree(const QString &path);
  static bool refreshInProgress() { return s_refreshInProgress; }

private:
  static bool s_refreshInProgress; // one flag for every client of the process
  ApiPipeline &m_client;
};

} // namespace lirano
