/*
 * Answers the development backend's HTTP requests: route() takes a request and returns the
 * finished HttpAnswer. A table of Route entries ties an HTTP method and a URL pattern to a private
 * member function, the access it needs and whether it takes a JSON body, while a Context carries
 * the request and what was learned about it into that function. Database and options are held by
 * reference, so both must outlive the object, and a later change to the options is visible here.
 */
#pragma once

#include "dev_server.h"
#include "http_exchange.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>

#include <functional>
#include <optional>
#include <vector>

namespace lirano::dev {

class DevDatabase;

// The backend's operations. Every handler runs synchronously against SQLite and returns the
// answer; DevServer decides when it goes out (latency, faults).
class DevApi {
public:
  static inline const QString kUploadPrefix = QStringLiteral("/upload");

  // The port comes as a callback rather than a number, so it can be asked for at the moment an
  // answer needs it.
  DevApi(DevDatabase &db, DevServerOptions &options, std::function<quint16()> port);

  HttpAnswer route(const HttpRequestData &request);

  // Shared with DevServer's seed helpers.
  int createUser(const QString &username, const QString &email, const QString &name,
                 const QString &password, const QString &deviceId, int referrerId, bool superuser);
  QString issueAccessToken(int userId);
  void recordPayment(int userId, const QString &planCode);
  int addSupportMessage(int userId, const QString &sender, const QString &text,
                        const QString &imageUrl);

  // Holds the request by reference, so a Context must not be kept once the request object is gone.
  struct Context {
    const HttpRequestData &request;
    QStringList params; // captures of the route's pattern
    // -1 means no user; AUTOINCREMENT ids start at 1, so it matches no row.
    int userId = -1;
    bool superuser = false;
    QJsonObject body; // parsed JSON body, when the route takes one
  };

private:
  using Handler = HttpAnswer (DevApi::*)(Context &);
  enum class Access { Public, User, Admin };
  struct Route {
    QByteArray method;
    QRegularExpression pattern;
    Access access;
    Handler handler;
    bool jsonBody;
  };
  // jsonBody is false unless given, so a handler that reads Context::body needs its route added
  // with true.
  void addRoute(const char *method, const QString &pattern, Access access, Handler handler,
                bool jsonBody = false);

  // Bearer token check: the user's id, or an error answer.
  std::optional<HttpAnswer> authenticate(Context &ctx);

  // Records as the client reads them.
  QJsonObject userJson(int userId) const;
  // q must already stand on a row: it is const, so next() cannot be called on it here.
  QJsonObject planJson(const QSqlQuery &q) const; // row of "SELECT * FROM plans"
  QJsonArray plansJson() const;
  QJsonArray devicesJson(int userId) const;
  QJsonObject deviceJson(int deviceRowId) const;
  QJsonObject keyJson(int keyId) const;
  QString vlessLink(int serverId, const QString &uuid) const;
  QJsonObject referralJson(int userId) const;
  QJsonObject promosJson(int userId) const;
  QJsonObject priceJson(int userId, const QString &planCode) const;
  QJsonObject messageJson(const QSqlQuery &q) const; // row of "SELECT * FROM support_messages"
  QJsonObject authAnswer(int userId);
  HttpAnswer messageAnswer(int messageId) const;

  // Rules.
  bool subscriptionActive(int userId) const;
  int discountPercent(int userId) const;
  // Goes from the client's text id to devices.id. The schema makes the pair of user and text id
  // unique, so at most one row fits, while the same text may occur under two users.
  int deviceRowId(int userId, const QString &deviceId) const;
  int pickServer(const QString &regionCode) const;
  // vpn_keys.device_row_id is unique, so a device has at most one key row and a second plain
  // INSERT for it fails.
  int issueDeviceKey(int deviceRowId, int serverId);
  QString newRefreshToken(int userId);
  void applyPlan(int userId, const QString &planCode, int days);
  int supportUnread(int userId) const;

  // Handlers.
  HttpAnswer authRegister(Context &);
  HttpAnswer authLogin(Context &);
  HttpAnswer authRefresh(Context &);
  HttpAnswer authFcmToken(Context &);
  HttpAnswer authChangePassword(Context &);
  HttpAnswer authMe(Context &);
  HttpAnswer authUpdateMe(Context &);
  HttpAnswer appStartup(Context &);
  HttpAnswer appVersion(Context &);
  HttpAnswer plansList(Context &);
  HttpAnswer regionsList(Context &);
  HttpAnswer devicesList(Context &);
  HttpAnswer bindDevice(Context &);
  HttpAnswer unbindDevice(Context &);
  HttpAnswer switchRegion(Context &);
  HttpAnswer activateTemporary(Context &);
  HttpAnswer deactivateTemporary(Context &);
  HttpAnswer connectionHealth(Context &);
  HttpAnswer cascadeCreate(Context &);
  HttpAnswer cascadeList(Context &);
  HttpAnswer emergencyAccess(Context &);
  HttpAnswer bypassRuDomains(Context &);
  HttpAnswer adblockDomains(Context &);
  HttpAnswer referralsMy(Context &);
  HttpAnswer promosMy(Context &);
  HttpAnswer promoApply(Context &);
  HttpAnswer calculatePrice(Context &);
  HttpAnswer calculatePrices(Context &);
  HttpAnswer notificationsMy(Context &);
  HttpAnswer notificationRead(Context &);
  HttpAnswer notificationsReadAll(Context &);
  HttpAnswer notificationDelete(Context &);
  HttpAnswer supportUnreadCount(Context &);
  HttpAnswer supportMessages(Context &);
  HttpAnswer supportMessageRead(Context &);
  HttpAnswer supportSend(Context &);
  HttpAnswer adminChats(Context &);
  HttpAnswer adminChat(Context &);
  HttpAnswer adminRead(Context &);
  HttpAnswer adminReply(Context &);
  HttpAnswer uploadSupportSend(Context &);
  HttpAnswer uploadAdminReply(Context &);
  HttpAnswer uploadedImage(Context &);

  HttpAnswer cascadeAnswer(int deviceRowId, bool ready, const QString &deviceId) const;
  // Stores a multipart image message; sender "user" or "admin".
  HttpAnswer storeImageMessage(Context &ctx, int conversationUserId, const QString &sender);

  DevDatabase &m_db;
  DevServerOptions &m_options;
  std::function<quint16()> m_port;
  std::vector<Route> m_routes;
};

// Time in the database is epoch milliseconds; on the wire ISO-8601 in UTC.
QString isoTime(qint64 epochMs);
// Needs 64 bits: a signed 32-bit integer holds only about 24.8 days of milliseconds.
qint64 nowMs();

} // namespace lirano::dev
