#include "features/home/key_loader.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/device.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "features/common/key_cache.h"
#include "features/home/home_messages.h"

#include <QPointer>

namespace lirano {

using namespace home;

namespace {

// A failure that means the backend never answered, as opposed to an answer saying no. A 401 is
// about the session (its token could not be renewed), not about this device.
bool isNoAnswer(const ApiFailure &failure) {
  return failure.isConnectivityProblem() || failure.kind() == FailureKind::sendTimeout ||
         failure.status() == 401;
}

std::optional<Json> findDevice(const Json &list, const QString &deviceId) {
  if (!list.is_array())
    return std::nullopt;
  for (const Json &item : list) {
    if (!item.is_object())
      continue;
    const auto id = item.find("device_id");
    if (id != item.end() && id->is_string() && fromStd(id->get<std::string>()) == deviceId)
      return item;
  }
  return std::nullopt;
}

} // namespace

KeyLoader::KeyLoader(KeyHost &host, Deps deps, QObject *parent)
    : QObject(parent), m_host(host), m_deps(deps), m_tasks(lcVpn(), QStringLiteral("VPN")) {}

KeyLoader::~KeyLoader() = default;

QCoro::Task<KeyLoader::DeviceLookupResult> KeyLoader::lookUpDevice(QString deviceId,
                                                                   std::optional<QString> region) {
  QPointer<KeyLoader> self(this);
  DeviceLookupResult result;
  try {
    const Json list = co_await m_deps.api.getDevices(region);
    const auto found = findDevice(list, deviceId);
    if (!found)
      co_return result;
    const Device device = Device::fromJson(*found);
    DeviceLookup lookup;
    lookup.deviceType = device.deviceType().value_or(QString());
    lookup.displayName = device.displayName();
    lookup.key = device.key();
    result.device = lookup;
  } catch (const ApiFailure &failure) {
    result.noAnswer = isNoAnswer(failure);
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "looking up this computer's key");
  } catch (...) {
    // An answer of the wrong shape (a device or key that does not decode).
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "decoding this computer's key");
  }
  co_return result;
}

QCoro::Task<KeyLoader::Fetch> KeyLoader::fetchKey() {
  QPointer<KeyLoader> self(this);
  try {
    const DeviceInfo info = co_await m_deps.fingerprint.getDeviceInfo();
    if (!self)
      co_return Fetch::failed;
    const std::optional<QString> region = state().selectedRegionCode;
    const DeviceLookupResult lookup = co_await lookUpDevice(info.deviceId, region);
    if (!self)
      co_return Fetch::failed;
    if (lookup.device && !lookup.device->key.connectionKey.isEmpty()) {
      const DeviceLookup &d = *lookup.device;
      update({.currentKey = d.key, .deviceDisplayName = d.displayName, .deviceType = d.deviceType});
      co_await m_deps.keyCache.save(d.key, std::nullopt);
      if (!self)
        co_return Fetch::found;
      m_deps.store.setString(keys::cachedKeyRegion, region.value_or(QString()));
      co_return Fetch::found;
    }
    if (lookup.noAnswer) {
      // Not an answer about the device: the key in memory and its cache stay usable offline.
      if (state().currentKey)
        update({.errorMessage = text::serverUnavailable});
      else
        co_await takeCachedKey();
      co_return Fetch::noAnswer;
    }
    update({.errorMessage = text::deviceNotBound});
    co_await m_deps.keyCache.clear();
    co_return Fetch::notBound;
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "fetching the device key");
  }
  if (!self)
    co_return Fetch::failed;
  if (!state().currentKey) {
    try {
      co_await takeCachedKey();
    } catch (...) {
      if (self) {
        logCaught(m_deps.api.failures(&lcVpn, "VPN"), "reading the cached key");
        update({.errorMessage = text::serverUnavailable});
      }
    }
  }
  co_return Fetch::failed;
}

QCoro::Task<bool> KeyLoader::takeCachedKey() {
  QPointer<KeyLoader> self(this);
  const CachedKey cache = co_await m_deps.keyCache.read(m_deps.clock.now());
  if (!self)
    co_return false;
  if (cache.key)
    update({.currentKey = cache.key});
  else
    update({.errorMessage = text::serverUnavailable});
  co_return true;
}

QCoro::Task<std::optional<VpnKey>> KeyLoader::lookUpDeviceKey(QString deviceId,
                                                              std::optional<QString> region) {
  const DeviceLookupResult lookup = co_await lookUpDevice(std::move(deviceId), std::move(region));
  if (lookup.device && !lookup.device->key.connectionKey.isEmpty())
    co_return lookup.device->key;
  co_return std::nullopt;
}

QCoro::Task<> KeyLoader::loadExistingKey() {
  QPointer<KeyLoader> self(this);
  const qint64 currentUser = co_await dropKeyCacheOfAnotherUser();
  if (!self)
    co_return;
  const CachedKey cache = co_await showCachedKey();
  if (!self)
    co_return;
  takeRegionFromCache(cache.regionCode);

  const bool hadNoKey = !state().currentKey;
  QString region;
  QString deviceId;
  try {
    const DeviceInfo info = co_await m_deps.fingerprint.getDeviceInfo();
    if (!self)
      co_return;
    deviceId = info.deviceId;
    region = co_await regionToAsk(deviceId);
    if (!self)
      co_return;
    co_await takeDeviceKey(deviceId, region, currentUser);
    if (!self)
      co_return;
  } catch (...) {
    if (!self)
      co_return;
    logCaught(m_deps.api.failures(&lcVpn, "VPN"), "loading the device key");
    retryLater();
    co_return;
  }

  // A fresh install of a computer the backend still knows: activate its key.
  if (hadNoKey && state().currentKey && !region.isEmpty())
    co_await activateAfterReinstall(region, deviceId);
}

// A key cached for another account is dropped before anything is read from it. Gives the
// signed-in user's id (-1 when unknown).
QCoro::Task<qint64> KeyLoader::dropKeyCacheOfAnotherUser() {
  QPointer<KeyLoader> self(this);
  const qint64 cachedUser = m_deps.store.getInt(keys::cachedKeyUserId).value_or(-1);
  qint64 currentUser = -1;
  try {
    const auto user = co_await m_deps.secure.getUserCache();
    if (user && user->is_object() && user->contains("id") && (*user)["id"].is_number())
      currentUser = (*user)["id"].get<qint64>();
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "reading the cached user");
  }
  if (!self)
    co_return currentUser;
  if (cachedUser != currentUser && currentUser > 0) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: user changed (%1 → %2), clearing key cache")
                                   .arg(cachedUser)
                                   .arg(currentUser);
    co_await m_deps.keyCache.clear();
    if (!self)
      co_return currentUser;
    m_deps.store.setInt(keys::cachedKeyUserId, currentUser);
  }
  co_return currentUser;
}

// The cached key is shown at once, before the backend is asked; a cache that cannot be read is
// skipped.
QCoro::Task<CachedKey> KeyLoader::showCachedKey() {
  QPointer<KeyLoader> self(this);
  CachedKey cache;
  try {
    cache = co_await m_deps.keyCache.read(m_deps.clock.now());
    if (!self)
      co_return cache;
    if (!state().currentKey && cache.key)
      update({.currentKey = cache.key, .isLoadingKey = false});
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "showing the cached key");
  }
  co_return cache;
}

// No region chosen yet: the cached key's region, else the region stored with the key.
void KeyLoader::takeRegionFromCache(const QString &cachedRegionCode) {
  if (state().selectedRegionCode && !state().selectedRegionCode->isEmpty())
    return;
  if (!cachedRegionCode.isEmpty()) {
    update({.selectedRegionCode = cachedRegionCode});
    m_deps.store.setString(keys::cachedKeyRegion, cachedRegionCode);
    m_deps.store.setString(keys::selectedRegion, cachedRegionCode);
  } else if (const QString r = m_deps.store.getString(keys::cachedKeyRegion).value_or(QString());
             !r.isEmpty()) {
    update({.selectedRegionCode = r});
  }
}

// The region to look the device up in: the chosen one, the cached key's, or the one the
// backend placed this device in.
QCoro::Task<QString> KeyLoader::regionToAsk(QString deviceId) {
  QString region = state().selectedRegionCode.value_or(QString());
  if (region.isEmpty())
    region = m_deps.store.getString(keys::cachedKeyRegion).value_or(QString());
  if (region.isEmpty())
    region = co_await regionOfDeviceLocation(std::move(deviceId));
  co_return region;
}

// Nothing chosen anywhere: the loaded region named like the device's "server_location", which
// becomes the choice. Empty when there is none or the backend cannot be asked.
QCoro::Task<QString> KeyLoader::regionOfDeviceLocation(QString deviceId) {
  QPointer<KeyLoader> self(this);
  QString region;
  try {
    const Json list = co_await m_deps.api.getDevices();
    if (!self)
      co_return region;
    if (const auto device = findDevice(list, deviceId)) {
      const QString location = Device::fromJson(*device).serverLocation().value_or(QString());
      for (const RegionInfo &r : state().regions) {
        if (!location.isEmpty() && r.name == location) {
          region = r.code;
          update({.selectedRegionCode = region});
          m_deps.store.setString(keys::selectedRegion, region);
          m_deps.store.setString(keys::cachedKeyRegion, region);
          break;
        }
      }
    }
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "finding the key's region");
  }
  co_return region;
}

// The device's key from the backend's list; without one (an answer saying so) a key cache with
// no key in memory is cleared. A failure to save or clear the cache throws.
QCoro::Task<> KeyLoader::takeDeviceKey(QString deviceId, QString region, qint64 currentUser) {
  QPointer<KeyLoader> self(this);
  // Built before the co_await: GCC 12 destroys a conditional's temporary there twice.
  std::optional<QString> asked;
  if (!region.isEmpty())
    asked = region;
  const DeviceLookupResult lookup = co_await lookUpDevice(deviceId, asked);
  if (!self)
    co_return;
  if (lookup.device && !lookup.device->key.connectionKey.isEmpty()) {
    const DeviceLookup &d = *lookup.device;
    update({.currentKey = d.key,
            .deviceDisplayName = d.displayName,
            .deviceType = d.deviceType,
            .isLoadingKey = false});
    co_await m_deps.keyCache.save(d.key, std::nullopt);
    if (!self)
      co_return;
    if (currentUser > 0)
      m_deps.store.setInt(keys::cachedKeyUserId, currentUser);
    co_return;
  }
  update({.isLoadingKey = false});
  if (lookup.noAnswer) {
    if (state().currentKey)
      qCInfo(lcVpn).noquote() << QStringLiteral("VPN: server unavailable, using cached key");
  } else if (!state().currentKey) {
    co_await m_deps.keyCache.clear();
  }
}

// The load failed: without a key it is tried again until it succeeds or the controller goes.
void KeyLoader::retryLater() {
  update({.isLoadingKey = false});
  if (!state().currentKey) {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: key load failed, retrying in 3s...");
    m_deps.clock.singleShot(kRetryDelay, this, [this] {
      if (!state().currentKey && !m_host.disposed())
        m_tasks.start(loadExistingKey());
    });
  } else {
    qCInfo(lcVpn).noquote() << QStringLiteral("VPN: server unavailable, using cached key");
  }
}

QCoro::Task<> KeyLoader::activateAfterReinstall(QString region, QString deviceId) {
  QPointer<KeyLoader> self(this);
  try {
    const Json answer = co_await m_deps.api.switchRegion(region, deviceId);
    if (!self)
      co_return;
    if (answer.is_object() && answer.contains("connection_key")) {
      const VpnKey key = VpnKey::fromJson(answer, m_deps.clock.now());
      update({.currentKey = key});
      co_await m_deps.keyCache.save(key, std::nullopt);
      if (!self)
        co_return;
      qCInfo(lcVpn).noquote() << QStringLiteral(
          "VPN: key activated via switchRegion after reinstall");
    }
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcVpn, "VPN"), "activating the key after a reinstall");
  }
}

} // namespace lirano
