#include "core/api/auth_interceptor.h"

#include "core/api/api_pipeline.h"
#include "core/async/latch.h"
#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/secure_storage.h"

#include <QScopeGuard>

#include <utility>

namespace lirano {

bool AuthInterceptor::s_refreshInProgress = false;
std::shared_ptr<Latch> AuthInterceptor::s_refreshDone;

namespace {
const QByteArray kAuthorization = QByteArrayLiteral("Authorization");
const QByteArray kRetryAfterRefresh = QByteArrayLiteral("X-Retry-After-Refresh");

QString orNull(const std::optional<int> &v) {
  return v ? QString::number(*v) : QStringLiteral("null");
}
} // namespace

const QStringList &AuthInterceptor::tokenFreePaths() {
  static const QStringList paths = {QStringLiteral("/auth/login"), QStringLiteral("/auth/register"),
                                    QStringLiteral("/auth/refresh"), QStringLiteral("/plans/list"),
                                    QStringLiteral("/health")};
  return paths;
}

bool AuthInterceptor::isTokenFree(const QString &path) {
  for (const QString &p : tokenFreePaths())
    if (path.contains(p))
      return true;
  return false;
}

QCoro::Task<> AuthInterceptor::onRequest(ApiRequest &request) {
  if (isTokenFree(request.path))
    co_return;
  std::optional<QString> token;
  try {
    token = co_await m_client.secure().getAccessToken();
  } catch (...) {
    logCaught(FailureLog{&lcApi, QStringLiteral("API"), m_client.debugLog()},
              "reading the access token");
    token.reset(); // unreadable storage: go without a token
  }
  if (m_client.isClosed())
    co_return;
  if (!token || token->isEmpty()) {
    request.headers.remove(kAuthorization);
    m_client.logToFile(QStringLiteral("NO TOKEN for %1").arg(request.path));
    co_return;
  }
  request.headers[kAuthorization] = "Bearer " + token->toUtf8();
  m_client.logToFile(QStringLiteral("TOKEN OK for %1").arg(request.path));
}

QCoro::Task<std::optional<ApiResponse>> AuthInterceptor::onError(const ApiFailure &failure,
                                                                 ApiRequest &request) {
  m_client.logToFile(
      QStringLiteral("API_ERROR %1: type=%2 code=%3 msg=%4")
          .arg(request.path, toString(failure.kind()), orNull(failure.status()),
               failure.message().isEmpty() ? QStringLiteral("null") : failure.message()));
  if (failure.status() != 401)
    co_return std::nullopt;
  if (request.headers.contains(kRetryAfterRefresh)) {
    // Already repeated with a fresh token and still refused: the session is over.
    m_client.secure().clearTokens();
    co_return std::nullopt;
  }
  if (s_refreshInProgress)
    co_return co_await waitForRefreshAndRepeat(request);
  // Renewed by another request between this one's sending and its answer.
  if (std::optional<ApiResponse> repeated = co_await repeatWithRenewedToken(request))
    co_return repeated;
  if (m_client.isClosed())
    co_return std::nullopt;

  std::optional<QString> refreshToken;
  try {
    refreshToken = co_await m_client.secure().getRefreshToken();
  } catch (...) {
    logCaught(FailureLog{&lcApi, QStringLiteral("API"), m_client.debugLog()},
              "reading the refresh token");
    refreshToken.reset();
  }
  if (!refreshToken || refreshToken->isEmpty() || m_client.isClosed())
    co_return std::nullopt;
  if (s_refreshInProgress) // another request began one while the token was read
    co_return co_await waitForRefreshAndRepeat(request);

  // What the store held when this refresh began, to tell a rotation by another process.
  std::optional<QString> refreshTokenStored = m_client.secure().storedForm(keys::refreshToken);
  s_refreshInProgress = true;
  s_refreshDone = std::make_shared<Latch>();
  auto clearFlag = qScopeGuard([] {
    s_refreshInProgress = false;
    // The waiters repeat their requests (or give up) once this refresh has ended either way.
    if (const std::shared_ptr<Latch> done = std::exchange(s_refreshDone, nullptr))
      done->open();
  });
  // Keeps the client alive across the waits below.
  auto client = m_client.shared_from_this();
  try {
    // A bare client: no interceptors, only the JSON content type. It keeps the shared client's
    // limits: without any, a server that never answers would hold the single-refresh flag (and
    // so every later refresh) for the rest of the run.
    HttpTransport::Call call;
    call.method = "POST";
    call.url = QUrl(client->baseUrl() + QStringLiteral("/auth/refresh"));
    call.headers.insert("Content-Type", "application/json");
    Json body = Json::object();
    body["refresh_token"] = refreshToken->toStdString();
    call.body = QByteArray::fromStdString(body.dump());
    call.timeouts = Timeouts::standard();
    HttpTransport transport = client->transport();
    const ApiResponse answer = co_await transport.perform(std::move(call));
    if (client->isClosed())
      co_return std::nullopt;
    if (answer.status == 200) {
      const Json &data = answer.data;
      if (!data.is_object() || !data.contains("access_token") ||
          !data["access_token"].is_string() || !data.contains("refresh_token") ||
          !data["refresh_token"].is_string())
        throw std::runtime_error("refresh answer without tokens");
      const QString access = QString::fromStdString(data["access_token"].get<std::string>());
      const QString refresh = QString::fromStdString(data["refresh_token"].get<std::string>());
      // Signed out (or another account signed in) while the refresh was out: these tokens
      // belong to a session that has ended and must not be stored again.
      const std::optional<QString> current = co_await client->secure().getRefreshToken();
      if (client->isClosed())
        co_return std::nullopt;
      if (current != refreshToken) {
        client->logToFile(QStringLiteral("REFRESH answer dropped: the session changed meanwhile"));
        co_return std::nullopt;
      }
      co_await client->secure().saveTokens(access, refresh);
      if (client->isClosed())
        co_return std::nullopt;
      refreshTokenStored = client->secure().storedForm(keys::refreshToken); // ours now
      request.headers[kAuthorization] = "Bearer " + access.toUtf8();
      request.headers[kRetryAfterRefresh] = "true";
      ApiResponse repeated = co_await client->fetch(request);
      co_return repeated;
    }
    client->logToFile(QStringLiteral("REFRESH non-200: %1, keeping tokens").arg(answer.status));
  } catch (const ApiFailure &refreshFailure) {
    if (client->isClosed())
      co_return std::nullopt;
    const std::optional<int> status = refreshFailure.status();
    // Replaced by another process, not cleared (a cleared store has nothing left to keep).
    const std::optional<QString> storedNow = client->secure().storedForm(keys::refreshToken);
    const bool changedMeanwhile = storedNow && storedNow != refreshTokenStored;
    if ((status == 401 || status == 403) && changedMeanwhile) {
      // Another process (lirano-cli) rotated the tokens meanwhile: ours was the old one, the
      // stored ones are good.
      client->logToFile(
          QStringLiteral("REFRESH auth rejected (%1), but the tokens changed meanwhile; keeping "
                         "them")
              .arg(*status));
    } else if (status == 401 || status == 403) {
      client->logToFile(QStringLiteral("REFRESH auth rejected (%1), clearing tokens").arg(*status));
      client->secure().clearTokens();
    } else {
      client->logToFile(QStringLiteral("REFRESH transient error (%1 / %2), keeping tokens")
                            .arg(orNull(status), toString(refreshFailure.kind())));
    }
  } catch (const std::exception &e) {
    client->logToFile(QStringLiteral("REFRESH unknown error: %1, keeping tokens")
                          .arg(QString::fromUtf8(e.what())));
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ApiResponse>>
AuthInterceptor::repeatWithRenewedToken(ApiRequest &request) {
  // Sent without a token: no renewal concerns it.
  if (!request.headers.contains(kAuthorization))
    co_return std::nullopt;
  auto client = m_client.shared_from_this();
  std::optional<QString> token;
  try {
    token = co_await client->secure().getAccessToken();
  } catch (...) {
    token.reset();
  }
  if (client->isClosed() || !token || token->isEmpty())
    co_return std::nullopt;
  const QByteArray bearer = "Bearer " + token->toUtf8();
  if (request.headers.value(kAuthorization) == bearer)
    co_return std::nullopt; // the refresh failed or was refused: the 401 stands
  client->logToFile(QStringLiteral("TOKEN RENEWED meanwhile, repeating %1").arg(request.path));
  request.headers[kAuthorization] = bearer;
  request.headers[kRetryAfterRefresh] = "true";
  try {
    ApiResponse repeated = co_await client->fetch(request);
    co_return repeated;
  } catch (const ApiFailure &) {
    // The repeat's own failure has been handled on its way (a second 401 ends the session);
    // the caller gets the first one.
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<ApiResponse>>
AuthInterceptor::waitForRefreshAndRepeat(ApiRequest &request) {
  auto client = m_client.shared_from_this();
  if (const std::shared_ptr<Latch> done = s_refreshDone)
    co_await done->wait();
  if (client->isClosed())
    co_return std::nullopt;
  co_return co_await repeatWithRenewedToken(request);
}

} // namespace lirano
