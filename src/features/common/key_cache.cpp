/*
 * Stores the device's key as one JSON object in secure storage and reads it back leniently. Each
 * save builds a new object, and clearing stores an empty one, so readers must accept objects with
 * few or no members. Both read and the link queries take the link through linkOf, so they agree on
 * when one is present.
 */
#include "features/common/key_cache.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/storage/secure_storage.h"
#include "features/common/failure_texts.h"

namespace lirano {

namespace {

// No cache, a value that is not an object, and a missing or non-text link all give an empty
// string.
QString linkOf(const std::optional<Json> &cache) {
  if (!cache || !cache->is_object())
    return {};
  const auto it = cache->find("connection_key");
  return it != cache->end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
}

} // namespace

QCoro::Task<> KeyCache::save(VpnKey key, std::optional<QString> regionCode) {
  Json cache = key.toJson();
  if (regionCode)
    cache["region_code"] = regionCode->toStdString();
  co_await m_secure.saveKeyCache(std::move(cache));
}

QCoro::Task<> KeyCache::saveLink(QString connectionKey) {
  Json cache = Json::object();
  cache["connection_key"] = connectionKey.toStdString();
  cache["is_active"] = true;
  co_await m_secure.saveKeyCache(std::move(cache));
}

QCoro::Task<> KeyCache::clear() {
  co_await m_secure.saveKeyCache(Json::object());
}

QCoro::Task<CachedKey> KeyCache::read(QDateTime now) {
  const std::optional<Json> cache = co_await m_secure.getKeyCache();
  CachedKey result;
  if (!cache || !cache->is_object())
    co_return result;
  // Taken before the link is checked, so the region is returned even when no usable key is cached.
  if (const auto region = cache->find("region_code"); region != cache->end() && region->is_string())
    result.regionCode = fromStd(region->get<std::string>());
  if (linkOf(cache).isEmpty())
    co_return result;
  try {
    result.key = VpnKey::fromJson(*cache, now);
  } catch (const std::exception &e) {
    // Logged and not rethrown: the caller gets the region without a key.
    qCInfo(lcVpn).noquote() << "VPN: cached key not usable:" << failureMessage(e);
  }
  co_return result;
}

QCoro::Task<QString> KeyCache::link() {
  const std::optional<Json> cache = co_await m_secure.getKeyCache();
  co_return linkOf(cache);
}

QCoro::Task<bool> KeyCache::hasLink() {
  try {
    const QString cached = co_await link();
    co_return !cached.isEmpty();
  } catch (...) {
    // Here a storage failure reads as no link, whereas link() lets it through.
    logCaught(FailureLog{&lcStorage, QStringLiteral("STORAGE")}, "reading the cached key");
    co_return false;
  }
}

} // namespace lirano
