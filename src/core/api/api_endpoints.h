#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lirano {

// Paths of the backend, relative to the effective endpoint (the uploads are absolute, under the
// upload endpoint).
struct ApiEndpoints {
  static inline const QString health = QStringLiteral("/health");
  static inline const QString login = QStringLiteral("/auth/login");
  static inline const QString registerUser = QStringLiteral("/auth/register");
  static inline const QString refresh = QStringLiteral("/auth/refresh");
  static inline const QString fcmToken = QStringLiteral("/auth/fcm-token");
  static inline const QString changePassword = QStringLiteral("/auth/change-password");
  static inline const QString me = QStringLiteral("/auth/me");
  static inline const QString appStartup = QStringLiteral("/app/startup");
  static inline const QString appVersion = QStringLiteral("/app/version");
  static inline const QString plans = QStringLiteral("/plans/list");
  static inline const QString devices = QStringLiteral("/vpn-keys/devices");
  static inline const QString bindDevice = QStringLiteral("/vpn-keys/bind-device");
  static inline const QString regions = QStringLiteral("/regions/list");
  static inline const QString switchRegion = QStringLiteral("/vpn-keys/switch-region");
  static inline const QString activateTemporary = QStringLiteral("/vpn-keys/activate-temporary");
  static inline const QString deactivateTemporary =
      QStringLiteral("/vpn-keys/deactivate-temporary");
  static inline const QString connectionHealth = QStringLiteral("/vpn-keys/connection-health");
  static inline const QString cascadeCreate = QStringLiteral("/vpn-keys/cascade/create");
  static inline const QString cascadeList = QStringLiteral("/vpn-keys/cascade/list");
  static inline const QString emergencyAccess = QStringLiteral("/vpn-keys/emergency-access");
  static inline const QString bypassRuDomains = QStringLiteral("/settings/bypass-ru-domains");
  static inline const QString adblockDomains = QStringLiteral("/settings/adblock-domains");
  static inline const QString myReferral = QStringLiteral("/referrals/my");
  static inline const QString myPromos = QStringLiteral("/promo-codes/my");
  static inline const QString applyPromo = QStringLiteral("/promo-codes/apply");
  static inline const QString calculatePrice = QStringLiteral("/payments/calculate-price");
  static inline const QString calculatePrices = QStringLiteral("/payments/calculate-prices");
  static inline const QString notifications = QStringLiteral("/notifications/my");
  static inline const QString notificationsReadAll = QStringLiteral("/notifications/read-all");
  static inline const QString supportUnreadCount = QStringLiteral("/support/unread-count");
  static inline const QString supportMessages = QStringLiteral("/support/messages");
  static inline const QString supportSend = QStringLiteral("/support/send");
  static inline const QString supportAdminChats = QStringLiteral("/support/admin/chats");

  // The path builders. Text identifiers are percent-encoded, so they stay one path segment.
  static QString unbindDevice(const QString &deviceId);
  static QString supportMessageRead(qint64 id);
  static QString supportAdminChat(qint64 userId);
  static QString supportAdminRead(qint64 userId);
  static QString supportAdminReply(qint64 userId);
  static QString notificationRead(qint64 id);
  static QString notification(qint64 id);

  // A server-supplied image path ("/uploads/a.png", or a full address on the upload endpoint)
  // as an address under the upload endpoint. Anything that would leave the upload endpoint's
  // scheme, host or port, or climb above its path, is refused (absent).
  static std::optional<QUrl> imageUrl(const QString &uploadEndpoint, const QString &imagePath);
};

} // namespace lirano
