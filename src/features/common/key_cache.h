#pragma once

#include "core/models/vpn_key.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace lirano {

class SecureStorage;

// What the key cache holds.
struct CachedKey {
  std::optional<VpnKey> key; // present when the cache holds a non-empty link that decodes
  QString regionCode;        // "region_code"; empty when absent
};

// The device's key kept in secure storage so the program can connect while the backend cannot
// be reached. The one place that writes and reads it: the connection controller, the set-up
// screen, the payment flow and unbinding all go through here.
class KeyCache {
public:
  explicit KeyCache(SecureStorage &secure) : m_secure(secure) {}

  // The six members "id", "server_id", "server_name", "connection_key", "is_active" and
  // "created_at", and "region_code" when given.
  QCoro::Task<> save(VpnKey key, std::optional<QString> regionCode = std::nullopt);
  // The emergency hour's form: the link and "is_active" alone.
  QCoro::Task<> saveLink(QString connectionKey);
  // An empty object.
  QCoro::Task<> clear();
  // A cache that does not decode holds no key; a storage failure throws. `now` stands in for a
  // missing "created_at".
  QCoro::Task<CachedKey> read(QDateTime now);
  // The cached "connection_key" text; empty when there is none. A storage failure throws.
  QCoro::Task<QString> link();
  // A non-empty "connection_key" text is cached (the session's "bound" test); false on failure.
  QCoro::Task<bool> hasLink();

private:
  SecureStorage &m_secure;
};

} // namespace lirano
