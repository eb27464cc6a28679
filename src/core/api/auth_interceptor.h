#pragma once

#include "core/api/interceptor.h"

#include <QStringList>

#include <memory>

namespace lirano {

class ApiPipeline;
class Latch;

// Adds the bearer token, and after a 401 buys a new token with the refresh token and repeats
// the request once. Only one refresh runs in the whole process at a time; a 401 that arrives
// meanwhile waits for it and is repeated once with the new token (or passed on when the refresh
// failed), so no caller takes an expired token for a refusal. Token handling is written to
// vpn_debug.log (never the tokens themselves).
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
  // Repeats `request` once with the stored token when it differs from the one the request
  // carried (another request renewed it); nothing when there is no such token.
  QCoro::Task<std::optional<ApiResponse>> repeatWithRenewedToken(ApiRequest &request);
  // A 401 met while another request renews the token: waits for that to end, then repeats.
  QCoro::Task<std::optional<ApiResponse>> waitForRefreshAndRepeat(ApiRequest &request);

  static bool s_refreshInProgress;             // one flag for every client of the process
  static std::shared_ptr<Latch> s_refreshDone; // opened when the running refresh ends
  ApiPipeline &m_client;
};

} // namespace lirano
