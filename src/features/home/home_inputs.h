#pragma once

// What the connection controller reads from the rest of the program at the moment it needs it:
// the session, the routing settings and the cascade key store. The registry adapts the session
// and settings controllers and the cascade key store to these small shapes, so the controller
// never keeps their records and its tests need none of them.

#include "core/models/user.h"
#include "core/vpn/vpn_routing_options.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace lirano {

// The session as far as connecting cares.
struct HomeSession {
  std::optional<User> user; // the signed-in user
  bool hasDevice = true;    // this computer is bound (also true when that is unknown)
  bool signedOut = false;   // the user signed out: nothing may connect (the tray stays)
};
using HomeSessionReader = std::function<HomeSession()>;

// The routing settings as far as connecting cares.
struct HomeSettings {
  VpnRoutingOptions routingOptions; // the settings record's toRoutingOptions()
  bool autoFallback = true;
  bool cascadeEnabled = false;
  QString cascadeCountry = QStringLiteral("auto");
};
using HomeSettingsReader = std::function<HomeSettings()>;

struct CascadeRelayInfo {
  QString relayId;
  QString relayIp;
  int port = 0;
  QString connectionKey; // a VLESS link; never logged
};
struct CascadeCountryInfo {
  QString country;
  QString label;
  QList<CascadeRelayInfo> relays;
};

// The cascade key store seen from the connection controller.
class CascadeKeySource {
public:
  virtual ~CascadeKeySource() = default;
  // Makes sure a key set is present, fetching when needed; never fails (failures end in error()).
  virtual QCoro::Task<> ensureKeys() = 0;
  // True when the store holds a key set with at least one country.
  virtual bool hasCountries() const = 0;
  // The country with that code, else the first one; none without countries.
  virtual std::optional<CascadeCountryInfo> findCountry(const QString &code) const = 0;
  // Text of the last failed fetch.
  virtual std::optional<QString> error() const = 0;
};

} // namespace lirano
