#pragma once

#include "core/util/build_settings.h"
#include "core/util/json.h"
#include "core/vpn/vpn_routing_options.h"

#include <QString>

#include <optional>

namespace lirano {

class PreferenceStore;

// A server-supplied domain list as cached in the preference store: both members are JSON
// arrays of strings.
struct CachedDomainList {
  Json domains = Json::array();
  Json regex = Json::array();
};

// Builds the complete sing-box configuration. A pure function of its inputs: nothing is read
// from the environment or the preference store here.
class SingBoxConfigBuilder {
public:
  // Trims the link and gives a REALITY link without a flow the Vision flow.
  static QString prepareLink(const QString &link);

  // The cache text -> list; nullopt when absent, not a JSON object, a member has the wrong
  // type, or "domains" is empty.
  static std::optional<CachedDomainList> parseCachedList(const std::optional<QString> &text);
  // The same, read from the preference store under `key`.
  static std::optional<CachedDomainList> readCachedList(const PreferenceStore &store,
                                                        const QString &key);

  // nullopt when the link cannot be parsed. The lists are taken by value so large caches can
  // be moved into the configuration rather than copied.
  static std::optional<Json> build(const QString &link, const QString &interfaceName,
                                   const VpnRoutingOptions &options,
                                   std::optional<CachedDomainList> bypassRuCache,
                                   std::optional<CachedDomainList> adblockCache,
                                   const BuildSettings &settings);

  // build() with the two cached lists read from the preference store, each only when its rule
  // is in use (the caches can be large). What the supervisor writes before every start.
  static std::optional<Json> buildFromStore(const QString &link, const QString &interfaceName,
                                            const VpnRoutingOptions &options,
                                            const PreferenceStore &store,
                                            const BuildSettings &settings);

  // What writing the configuration file came to.
  struct FileResult {
    bool linkParsed = false;
    QString error; // the file's error text when it could not be written
    bool written() const { return linkParsed && error.isEmpty(); }
  };

  // build() written straight to the file at `path`: the same bytes as encodeUtf8(*build(...)),
  // but streamed, the user's lists never copied into a document first. Written owner-only beside
  // the old file, synced and renamed over it: a crash never leaves half a configuration.
  static FileResult writeFile(const QString &path, const QString &link,
                              const QString &interfaceName, const VpnRoutingOptions &options,
                              std::optional<CachedDomainList> bypassRu,
                              std::optional<CachedDomainList> adblock,
                              const BuildSettings &settings);
  // writeFile() with the cached lists read as buildFromStore() reads them.
  static FileResult writeFileFromStore(const QString &path, const QString &link,
                                       const QString &interfaceName,
                                       const VpnRoutingOptions &options,
                                       const PreferenceStore &store, const BuildSettings &settings);

  // The file text: two-space indent, key order kept.
  static QString encode(const Json &config);
  // The same text as UTF-8 bytes, without a detour through QString.
  static QByteArray encodeUtf8(const Json &config);

  // The four backend host names in the order primary API, upload, development API, fallback.
  static QStringList backendHosts(const BuildSettings &settings);
};

} // namespace lirano
