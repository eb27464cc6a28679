#pragma once

#include "core/api/api_endpoints.h"
#include "core/api/api_pipeline.h"
#include "core/api/api_types.h"
#include "core/async/clock.h"
#include "core/logging/file_log.h"
#include "core/logging/try_or_log.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QStringList>

#include <memory>
#include <optional>

namespace lirano {

class DomainManager;
class SecureStorage;

// What an ApiClient works with. The registry hands the same DomainManager, SecureStorage and
// Clock to every client.
struct ApiContext {
  DomainManager &domains;
  SecureStorage &secure;
  Clock &clock;
  FileLog debugLog;                         // vpn_debug.log
  QString uploadEndpoint;                   // scheme and host of the image upload service
  QNetworkAccessManager *network = nullptr; // shared when given, else the client makes its own
};

// An image for the support chat: standard base64 text and its file name.
struct ImageAttachment {
  QString base64;
  QString fileName;
};

// Arguments of activateTemporaryKey; each is sent only when given.
struct TemporaryKeyRequest {
  std::optional<QString> region;
  std::optional<QString> excludeRegion;
  QList<qint64> excludeServerIds;
  std::optional<qint64> hostingId;
};

// The program's only door to the backend: one asynchronous operation per backend call, each
// sent through the request pipeline (retry, auth, request log). Answers are the decoded JSON,
// checked for their shape (object or list); decode them with the records in core/models.
//
// Failures: ApiFailure for transport problems and error statuses (kind, status, decoded body,
// message); DecodeError for an answer of the wrong shape.
class ApiClient {
public:
  explicit ApiClient(ApiContext context);
  ~ApiClient();
  ApiClient(const ApiClient &) = delete;
  ApiClient &operator=(const ApiClient &) = delete;

  // Any request through the whole pipeline (the support chat's warm-up, lirano-cli).
  QCoro::Task<ApiResponse> send(ApiRequest request);
  const QString &baseUrl() const { return m_pipeline->baseUrl(); }
  const QString &uploadEndpoint() const { return m_uploadEndpoint; }
  // vpn_debug.log, for the callers' own lines.
  const FileLog &debugLog() const { return m_pipeline->debugLog(); }
  // Where a caller says a failure it ignores on purpose: its area's console lines and
  // vpn_debug.log.
  FailureLog failures(const QLoggingCategory &(*category)(), const char *area) const {
    return {category, QString::fromLatin1(area), debugLog()};
  }
  // Account.
  QCoro::Task<Json> login(QString username, QString password,
                          std::optional<QString> fcmToken = std::nullopt);
  // "register" in the backend's terms (a reserved word here).
  QCoro::Task<Json> registerUser(QString username, QString name, QString email, QString password,
                                 QString referralCode = {},
                                 std::optional<QString> fcmToken = std::nullopt,
                                 std::optional<QString> deviceId = std::nullopt);
  QCoro::Task<> updateFcmToken(QString token);
  QCoro::Task<Json> changePassword(QString oldPassword, QString newPassword);
  QCoro::Task<Json> getProfile();
  QCoro::Task<Json> updateProfile(QString name);
  QCoro::Task<Json> getAppStartup();
  QCoro::Task<Json> getAppVersion();

  // Plans, devices, keys.
  QCoro::Task<Json> getPlans();
  QCoro::Task<Json> getDevices(std::optional<QString> region = std::nullopt);
  QCoro::Task<Json> bindDevice(QString deviceId, QString deviceName, QString deviceType,
                               std::optional<QString> customName = std::nullopt);
  QCoro::Task<> unbindDevice(QString deviceId);
  QCoro::Task<Json> getRegions();
  QCoro::Task<Json> switchRegion(QString regionCode, QString deviceId);
  QCoro::Task<Json> activateTemporaryKey(TemporaryKeyRequest request);
  QCoro::Task<> deactivateTemporaryKey();
  QCoro::Task<Json> checkConnectionHealth(qint64 keyId);
  QCoro::Task<Json> createCascadeKeys(QString deviceId, QString deviceName);
  QCoro::Task<Json> getCascadeKeys(QString deviceId);
  QCoro::Task<Json> requestEmergencyAccess(std::optional<QString> deviceId = std::nullopt,
                                           std::optional<QString> deviceName = std::nullopt);

  // Routing lists, referral, promo codes, prices.
  QCoro::Task<Json> getBypassRuDomains();
  QCoro::Task<Json> getAdblockDomains();
  QCoro::Task<Json> getMyReferral();
  QCoro::Task<Json> getMyPromos();
  QCoro::Task<Json> applyPromoCode(QString code);
  QCoro::Task<Json> calculatePrice(QString planCode);
  QCoro::Task<Json> calculatePrices(QStringList planCodes);

  // Notices and support.
  QCoro::Task<Json> getNotifications();
  QCoro::Task<> markNotificationRead(qint64 id);
  QCoro::Task<> markAllNotificationsRead();
  QCoro::Task<> deleteNotification(qint64 id);
  QCoro::Task<Json> getSupportUnreadCount();
  QCoro::Task<Json> getSupportMessages();
  QCoro::Task<> markSupportMessageRead(qint64 id);
  QCoro::Task<Json> sendSupportMessage(std::optional<QString> text,
                                       std::optional<ImageAttachment> image = std::nullopt);
  QCoro::Task<Json> getAdminChats();
  QCoro::Task<Json> getAdminChat(qint64 userId);
  QCoro::Task<> adminMarkRead(qint64 userId);
  QCoro::Task<Json> adminReply(qint64 userId, std::optional<QString> text,
                               std::optional<ImageAttachment> image = std::nullopt);

  // The multipart form of an image message ("text" only with a caption; image/png only for a
  // name ending in ".png", compared case-sensitively). Throws std::invalid_argument for base64
  // that does not decode.
  static MultipartForm imageForm(const std::optional<QString> &text, const ImageAttachment &image);

  // Answer shape checks (DecodeError when the shape is wrong) and the bindDevice rule: an answer
  // that is not a list becomes a one-element list holding it.
  static Json expectObject(Json data);
  static Json expectList(Json data);
  static Json wrapAsList(Json data);

private:
  QCoro::Task<Json> object(ApiRequest request);
  QCoro::Task<Json> list(ApiRequest request);
  QCoro::Task<> nothing(ApiRequest request);
  QCoro::Task<Json> upload(QString url, std::optional<QString> text, ImageAttachment image);

  std::shared_ptr<ApiPipeline> m_pipeline;
  QString m_uploadEndpoint;
};

} // namespace lirano
