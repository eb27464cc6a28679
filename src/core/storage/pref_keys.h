#pragma once

#include <QString>
#include <QStringList>

// Every key of the preference store, in one place. Keys of scrambled entries are the logical
// names of SecureStorage (stored as "_ss_{name}").
namespace lirano::keys {

// Scrambled entries (SecureStorage logical names).
inline const QString accessToken = QStringLiteral("access_token");
inline const QString refreshToken = QStringLiteral("refresh_token");
inline const QString cachedUser = QStringLiteral("cached_user");
inline const QString cachedVpnKey = QStringLiteral("cached_vpn_key");
inline const QString fallbackState = QStringLiteral("fallback_state");
inline const QString windowsMainConnectionKey = QStringLiteral("windows_main_connection_key");
inline const QString cascadeKeysCache = QStringLiteral("cascade_keys_cache");

// Account, session and backend.
inline const QString workingApiDomain = QStringLiteral("working_api_domain");
inline const QString apiDomainList = QStringLiteral("api_domain_list");
inline const QString cachedUserForNotifications = QStringLiteral("cached_user_for_notifications");
inline const QString fcmToken = QStringLiteral("fcm_token");

// Subscription and profile.
inline const QString cachedPlans = QStringLiteral("cached_plans");
inline const QString cachedDevices = QStringLiteral("cached_devices");
inline const QString cachedDiscountPercent = QStringLiteral("cached_discount_percent");
inline const QString cachedDiscountSource = QStringLiteral("cached_discount_source");
inline const QString prevReferralCount = QStringLiteral("prev_referral_count");
inline QString referralDataCache(const QString &user) {
  return QStringLiteral("referral_data_cache_") + user;
}

// Connection.
inline const QString cachedRegions = QStringLiteral("cached_regions");
inline const QString selectedRegion = QStringLiteral("selected_region");
inline const QString cachedKeyRegion = QStringLiteral("cached_key_region");
inline const QString cachedKeyUserId = QStringLiteral("cached_key_user_id");
inline const QString windowsMainRegion = QStringLiteral("windows_main_region");
inline const QString nativeFallbackActive = QStringLiteral("native_fallback_active");
inline const QString fallbackConnectionKey = QStringLiteral("fallback_connection_key");
inline const QString fallbackUserId = QStringLiteral("fallback_user_id");
inline const QString mainConnectionKey = QStringLiteral("main_connection_key");
inline const QString mainRegionBackup = QStringLiteral("main_region_backup");
inline const QString mainKeyIdBackup = QStringLiteral("main_key_id_backup");
inline const QString mainServerIdBackup = QStringLiteral("main_server_id_backup");
inline const QString currentKeyId = QStringLiteral("current_key_id");
inline const QString currentServerId = QStringLiteral("current_server_id");
inline const QString currentHostingId = QStringLiteral("current_hosting_id");
inline const QString authTokenForNative = QStringLiteral("auth_token_for_native");
inline const QString refreshTokenForNative = QStringLiteral("refresh_token_for_native");
inline const QString deviceId = QStringLiteral("device_id");
inline const QString apiBaseUrl = QStringLiteral("api_base_url");
inline const QString vpnConnectedSinceMs = QStringLiteral("vpn_connected_since_ms");
inline const QString vpnBaseTx = QStringLiteral("vpn_base_tx");
inline const QString vpnBaseRx = QStringLiteral("vpn_base_rx");
inline const QString lastVpnConfig = QStringLiteral("last_vpn_config");
inline const QString configUpdatePending = QStringLiteral("config_update_pending");
inline const QString splitTunnelAppsCsv = QStringLiteral("split_tunnel_apps_csv");

// Routing settings.
inline const QString bypassRu = QStringLiteral("bypass_ru");
inline const QString bypassDomains = QStringLiteral("bypass_domains");
inline const QString blockedDomains = QStringLiteral("blocked_domains");
inline const QString autoFallback = QStringLiteral("auto_fallback");
inline const QString adBlocking = QStringLiteral("ad_blocking");
inline const QString strictRoute = QStringLiteral("strict_route");
inline const QString processTunnelMode = QStringLiteral("process_tunnel_mode");
inline const QString processTunnelApps = QStringLiteral("process_tunnel_apps");
inline const QString cascadeEnabled = QStringLiteral("cascade_enabled");
inline const QString cascadeCountry = QStringLiteral("cascade_country");
inline const QString bypassRuDomainsCache = QStringLiteral("bypass_ru_domains_cache");
inline const QString adblockDomainsCache = QStringLiteral("adblock_domains_cache");

// Messaging.
inline const QString supportCacheUser = QStringLiteral("support_cache_user");
inline QString supportCacheAdmin(const QString &chat) {
  return QStringLiteral("support_cache_admin_") + chat;
}
inline const QString appNotifications = QStringLiteral("app_notifications");

// Removed one after another at sign-out, in this order.
inline const QStringList signOutKeys = {
    nativeFallbackActive,
    fallbackConnectionKey,
    fallbackUserId,
    mainKeyIdBackup,
    mainServerIdBackup,
    mainRegionBackup,
    mainConnectionKey,
    currentKeyId,
    currentServerId,
    currentHostingId,
    authTokenForNative,
    refreshTokenForNative,
    deviceId,
    lastVpnConfig,
    configUpdatePending,
    vpnConnectedSinceMs,
    vpnBaseTx,
    vpnBaseRx,
    cachedKeyRegion,
    splitTunnelAppsCsv,
};

// SecureStorage.clearAll: these scrambled entries (together), then these plain keys in order.
inline const QStringList clearAllEntries = {accessToken, refreshToken, cachedUser, cachedVpnKey,
                                            fallbackState};
inline const QStringList clearAllKeys = {
    lastVpnConfig,
    cachedPlans,
    cachedDevices,
    cachedKeyRegion,
    cachedDiscountPercent,
    cachedDiscountSource,
    cachedUserForNotifications,
    prevReferralCount,
};

} // namespace lirano::keys
