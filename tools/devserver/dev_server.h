#pragma once

// Reference backend for development and tests: a real HTTP server on loopback with a real
// SQLite database behind it. Runs inside a test process (same thread as the client, so nothing
// here ever blocks) or as the `lirano-devserver` program.

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace lirano::dev {

struct DevServerOptions {
  QString dbPath; // empty: in-memory SQLite
  int accessTokenLifetimeSec = 3600;
  // Cascade keys appear this many (real) seconds after binding; "create" provisions at once.
  int provisioningDelaySec = 0;
  // Seeded administrator (is_superuser). The password is a setting: `--admin-password` or
  // LIRANO_DEVSERVER_ADMIN_PASSWORD for the program.
  QString adminUsername = QStringLiteral("admin");
  QString adminPassword = QStringLiteral("admin-dev-pass");
  // crypto_pwhash limits: true = the library's minimum (fast tests), false = "interactive".
  bool fastPasswordHashing = true;
  int refreshTokenLifetimeSec = 30 * 24 * 3600;
};

struct HttpExchange;
class DevDatabase;
class DevApi;
class DevHttpFront;

class DevServer : public QObject {
  Q_OBJECT
public:
  explicit DevServer(DevServerOptions options = {}, QObject *parent = nullptr);
  ~DevServer() override;

  bool listen(quint16 port = 0); // 127.0.0.1 only; 0 = ephemeral
  quint16 port() const;
  QString baseUrl() const;   // "http://127.0.0.1:<port>"
  QString uploadUrl() const; // "<baseUrl>/upload": the upload endpoint's base address
  const DevServerOptions &options() const { return m_options; }

  // Fault injection. Also reachable over HTTP under "/_control/..." (loopback peers only; see
  // the README). Paths are exact request paths without the query; "*" matches every path.
  void setHealthStatus(int status);                          // default 200
  void setLatency(const QString &path, int ms);              // 0 removes it
  void failNext(const QString &path, int count, int status); // next N answers fail with status
  // Close the connection mid-answer (no body); with `beforeAnswer`, before any byte of it.
  void dropNext(const QString &path, int count, bool beforeAnswer = false);
  void setAccessTokenLifetime(int seconds);
  void setProvisioningDelay(int seconds);
  void resetFaults(); // health 200, no latency, no pending failures or drops
  int requestCount(const QString &path) const; // requests that reached a path (faulted ones too)
  QList<QJsonObject> requestLog() const;       // {method, path, query, headers, body}, oldest first
  QList<QJsonObject> requestLog(const QString &path) const; // the entries for one path
  void clearRequestLog();

  // Seed helpers for tests.
  // Creates an account as registration does (trial plan, referral code); returns its id or -1.
  int createUser(const QString &username, const QString &password, const QString &email = {},
                 bool superuser = false);
  int userId(const QString &username) const; // -1 when unknown
  // Plan code as in /plans/list ("trial", "plan_3", ...); an invalid expiry clears it.
  void setSubscription(int userId, const QString &planCode, const QDateTime &expiresAt,
                       int freeDaysRemaining = 0);
  QDateTime subscriptionExpiry(int userId) const;
  int addNotification(int userId, const QString &title, const QString &body);
  // sender "user" or "admin"; returns the message id.
  int addSupportMessage(int userId, const QString &sender, const QString &text,
                        const QString &imageUrl = {});
  // A valid access token for the user, as if it had signed in.
  QString issueAccessToken(int userId);
  // Every access token of the user (all users for -1) expires now; refresh tokens stay valid.
  void expireAccessTokens(int userId = -1);
  // What the payment bot's confirmation does: buys, renews or upgrades to the plan (spends a
  // limited-use promo, completes a pending referral). Also "/_control/pay".
  void recordPayment(int userId, const QString &planCode);
  // uses 0: a permanent discount; otherwise a discount for that many purchases.
  void addPromoCode(const QString &code, int discountPercent, int uses = 0);
  // Answer of GET /app/version (replaces the seeded one).
  void setAppVersion(const QJsonObject &answer);
  // kind: "bypass-ru" or "adblock".
  void setDomainList(const QString &kind, int version, const QStringList &domains,
                     const QStringList &regex = {});
  // ping_host of a region; "{self}" stands for this server's own address. Empty: none.
  void setRegionPingHost(const QString &code, const QString &pingHost);
  // Whether a server is offered for keys and answers as online in connection-health.
  void setServerOnline(int serverId, bool online);
  // Address written into the server's VLESS links (port 0: this server's own port).
  void setServerAddress(int serverId, const QString &host, quint16 port);
  // Cascade keys of the device (any account) are ready now, whatever the provisioning delay.
  void provisionCascade(const QString &deviceId);
  // Number of images stored through the upload endpoint.
  int storedImageCount() const;

  // Used by the HTTP front; answers an exchange now or later.
  void handle(const std::shared_ptr<HttpExchange> &exchange);

private:
  struct Fault {
    int failCount = 0;
    int failStatus = 500;
    int dropCount = 0;
    bool dropBeforeAnswer = false;
  };
  void dispatch(const std::shared_ptr<HttpExchange> &exchange);
  bool handleControl(const std::shared_ptr<HttpExchange> &exchange);

  DevServerOptions m_options;
  std::unique_ptr<DevDatabase> m_db;
  std::unique_ptr<DevHttpFront> m_front;
  std::unique_ptr<DevApi> m_api;
  quint16 m_port = 0;
  int m_healthStatus = 200;
  QHash<QString, int> m_latency;
  QHash<QString, Fault> m_faults;
  QHash<QString, int> m_counts;
  QList<QJsonObject> m_log;
};

} // namespace lirano::dev
