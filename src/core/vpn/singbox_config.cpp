#include "core/vpn/singbox_config.h"

#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/vpn/builtin_domain_lists.h"
#include "core/vpn/json_stream_writer.h"
#include "core/vpn/vless_parser.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace lirano {

namespace {

const QString kVisionFlow = QStringLiteral("xtls-rprx-vision");

// Appends `s` as a JSON string whose UTF-8 is written straight into the array's own string:
// the lists run to 100,000 domains, and going through QByteArray and a std::string temporary
// cost two more allocations and copies for each.
void appendString(Json::array_t &array, QStringView s) {
  std::string &out = array.emplace_back(Json::value_t::string).get_ref<std::string &>();
  const bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (ascii) {
    out.resize(size_t(s.size()));
    std::transform(s.begin(), s.end(), out.begin(), [](QChar c) { return char(c.unicode()); });
  } else {
    const QByteArray utf8 = s.toUtf8();
    out.assign(utf8.constData(), size_t(utf8.size()));
  }
}

Json stringArray(const QStringList &list) {
  Json a = Json::array();
  auto &items = a.get_ref<Json::array_t &>();
  // Reserved up front: growing the array step by step moved it many times over.
  items.reserve(size_t(list.size()));
  for (const QString &s : list)
    appendString(items, s);
  return a;
}

// The user's own lists: one leading "." is dropped ("." + "x" and "x" both mean x and below).
// An entry that is empty once stripped ("" or ".") names no domain: sing-box would refuse the
// empty item, so it is left out.
bool namesADomain(const QString &s) {
  return s.size() > 1 || (s.size() == 1 && s != QLatin1String("."));
}

// When the configuration goes straight to a file, the user's lists (up to 100,000s of entries)
// are not copied into the document: a binary placeholder holding the list's index stands in for
// each, and the writer streams the list itself at that spot.
using DeferredLists = std::vector<const QStringList *>;

Json userSuffixes(const QStringList &list, DeferredLists *deferred) {
  if (deferred) {
    if (std::none_of(list.begin(), list.end(), namesADomain))
      return Json::array();
    deferred->push_back(&list);
    return Json::binary({std::uint8_t(deferred->size() - 1)});
  }
  Json a = Json::array();
  auto &items = a.get_ref<Json::array_t &>();
  items.reserve(size_t(list.size()));
  for (const QString &s : list) {
    if (namesADomain(s))
      appendString(items, s.startsWith(u'.') ? QStringView(s).mid(1) : QStringView(s));
  }
  return a;
}

Json routeRule(const char *matchKey, Json match, const char *outbound) {
  return Json{{matchKey, std::move(match)}, {"action", "route"}, {"outbound", outbound}};
}

Json rejectRule(const char *matchKey, Json match) {
  return Json{{matchKey, std::move(match)}, {"action", "reject"}};
}

// DNS: the VPN server and the backend resolve outside the tunnel, everything else through it.
Json dnsSection(const std::string &server, const QStringList &backend,
                const std::string &dnsResolver) {
  Json directDomains = Json::array({server});
  for (const QString &host : backend)
    directDomains.push_back(host.toStdString());
  return Json{
      {"servers", Json::array({
                      Json{{"type", "tls"},
                           {"tag", "dns-remote"},
                           {"server", dnsResolver},
                           {"detour", "proxy"},
                           {"domain_resolver", "dns-local"}},
                      Json{{"type", "udp"}, {"tag", "dns-direct"}, {"server", dnsResolver}},
                      Json{{"type", "local"}, {"tag", "dns-local"}},
                  })},
      {"rules", Json::array({
                    Json{{"action", "predefined"},
                         {"answer", "localhost. IN A 127.0.0.1"},
                         {"domain", "localhost"},
                         {"query_type", "A"},
                         {"rcode", "NOERROR"}},
                    Json{{"action", "predefined"},
                         {"answer", "localhost. IN AAAA ::1"},
                         {"domain", "localhost"},
                         {"query_type", "AAAA"},
                         {"rcode", "NOERROR"}},
                    Json{{"action", "route"}, {"domain", directDomains}, {"server", "dns-direct"}},
                })},
  };
}

Json tunInbound(const QString &interfaceName) {
  return Json{
      {"type", "tun"},
      {"tag", "tun-in"},
      {"interface_name", interfaceName.toStdString()},
      {"address", Json::array({"172.19.0.1/24"})},
      {"mtu", 1500},
      {"stack", "gvisor"},
      {"auto_route", true},
      // Always strict on the interface; the user's strictRoute acts through the route rules.
      {"strict_route", true},
      {"route_exclude_address",
       Json::array({"127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                    "169.254.0.0/16", "224.0.0.0/4", "255.255.255.255/32"})},
  };
}

Json proxyOutbound(const VlessConfig &vless) {
  const bool isReality = vless.security == QLatin1String("reality");
  const bool hasTransport = vless.type && *vless.type != QLatin1String("tcp");
  const QString flow = vless.flow.value_or(isReality ? kVisionFlow : QString());

  Json proxy{{"type", "vless"},
             {"tag", "proxy"},
             {"server", vless.server.toStdString()},
             {"server_port", vless.port},
             {"uuid", vless.uuid.toStdString()},
             {"packet_encoding", "xudp"}};
  // Vision needs the raw TLS/REALITY stream: with a transport every proxied connection would
  // fail, so the flow is left out there.
  if (!flow.isEmpty() && !hasTransport)
    proxy["flow"] = flow.toStdString();
  Json tls{{"enabled", true},
           {"server_name", vless.sni.value_or(vless.server).toStdString()},
           {"insecure", false},
           {"utls", Json{{"enabled", true},
                         {"fingerprint",
                          vless.fingerprint.value_or(QStringLiteral("chrome")).toStdString()}}}};
  if (isReality)
    tls["reality"] = Json{{"enabled", true},
                          {"public_key", vless.publicKey.value_or(QString()).toStdString()},
                          {"short_id", vless.shortId.value_or(QString()).toStdString()}};
  proxy["tls"] = std::move(tls);
  if (hasTransport)
    proxy["transport"] = Json{{"type", vless.type->toStdString()}};
  return proxy;
}

// The route rules in the order sing-box applies them: the first match wins.
Json routeRules(const std::string &server, const QStringList &backend,
                const VpnRoutingOptions &options, std::optional<CachedDomainList> bypassRu,
                std::optional<CachedDomainList> adblock, DeferredLists *deferred) {
  Json rules = Json::array();
  rules.push_back(Json{{"action", "sniff"}, {"inbound", Json::array({"tun-in"})}});
  rules.push_back(Json{{"action", "hijack-dns"}, {"protocol", "dns"}});
  rules.push_back(Json{{"protocol", "bittorrent"}, {"action", "route"}, {"outbound", "direct"}});
  rules.push_back(routeRule(
      "process_name",
      Json::array({"qBittorrent.exe", "BitTorrent.exe", "uTorrent.exe", "Transmission.exe",
                   "Deluge.exe", "Vuze.exe", "aria2c.exe", "WebTorrent.exe"}),
      "direct"));
  if (!options.strictRoute)
    rules.push_back(Json{{"ip_is_private", true}, {"action", "route"}, {"outbound", "direct"}});
  rules.push_back(routeRule("domain", Json::array({server}), "direct"));
  rules.push_back(routeRule("domain", stringArray(backend), "direct"));
  if (options.bypassRussianDomains)
    rules.push_back(routeRule("domain_suffix",
                              bypassRu ? std::move(bypassRu->domains)
                                       : stringArray(builtin::russianBypassDomains()),
                              "direct"));
  if (Json bypass = userSuffixes(options.customBypassDomains, deferred); !bypass.empty())
    rules.push_back(routeRule("domain_suffix", std::move(bypass), "direct"));
  if (Json blocked = userSuffixes(options.blockedDomains, deferred); !blocked.empty())
    rules.push_back(rejectRule("domain_suffix", std::move(blocked)));
  if (!options.excludedProcesses.isEmpty())
    rules.push_back(routeRule("process_name", stringArray(options.excludedProcesses), "direct"));
  if (!options.includedProcesses.isEmpty())
    rules.push_back(routeRule("process_name", stringArray(options.includedProcesses), "proxy"));
  if (options.adBlocking) {
    // A cache that answered decides both lists, even when its "regex" is empty.
    Json domains = adblock ? std::move(adblock->domains) : stringArray(builtin::adBlockDomains());
    Json regex = adblock ? std::move(adblock->regex) : stringArray(builtin::adBlockRegex());
    if (!domains.empty())
      rules.push_back(rejectRule("domain_suffix", std::move(domains)));
    if (!regex.empty())
      rules.push_back(rejectRule("domain_regex", std::move(regex)));
  }
  return rules;
}

std::optional<Json> buildDocument(const QString &link, const QString &interfaceName,
                                  const VpnRoutingOptions &options,
                                  std::optional<CachedDomainList> bypassRu,
                                  std::optional<CachedDomainList> adblock,
                                  const BuildSettings &settings, DeferredLists *deferred) {
  const auto vless = VlessParser::parse(SingBoxConfigBuilder::prepareLink(link));
  if (!vless)
    return std::nullopt;

  const std::string server = vless->server.toStdString();
  const QStringList backend = SingBoxConfigBuilder::backendHosts(settings);

  Json config;
  config["log"] = Json{{"level", "info"}, {"timestamp", true}};
  config["dns"] = dnsSection(server, backend, settings.dnsResolver.toStdString());
  config["inbounds"] = Json::array({tunInbound(interfaceName)});
  config["outbounds"] =
      Json::array({proxyOutbound(*vless), Json{{"type", "direct"}, {"tag", "direct"}},
                   Json{{"type", "block"}, {"tag", "block"}}});
  config["route"] = Json{
      {"auto_detect_interface", true},
      {"find_process", true},
      {"default_domain_resolver", Json{{"server", "dns-direct"}, {"strategy", ""}}},
      {"rules",
       routeRules(server, backend, options, std::move(bypassRu), std::move(adblock), deferred)},
      {"final", options.includedProcesses.isEmpty() ? "proxy" : "direct"},
  };
  config["experimental"] = Json{
      {"clash_api", Json{{"external_controller", settings.controlAddress.toStdString()}}},
      {"cache_file", Json{{"enabled", true}}},
  };
  return config;
}

} // namespace

QString SingBoxConfigBuilder::prepareLink(const QString &link) {
  QString prepared = link.trimmed();
  // Only the query counts and only the query grows: it runs from the first "?" to the first
  // "#", where the parser cuts the display name, so a display name that mentions
  // "security=reality", or holds a "#" itself, changes nothing.
  const qsizetype hash = prepared.indexOf(u'#');
  const qsizetype end = hash >= 0 ? hash : prepared.size();
  const qsizetype question = prepared.left(end).indexOf(u'?');
  if (question < 0)
    return prepared;
  const QStringView query = QStringView(prepared).mid(question + 1, end - question - 1);
  if (query.contains(QLatin1String("security=reality")) && !query.contains(QLatin1String("flow=")))
    prepared.insert(end, QStringLiteral("&flow=") + kVisionFlow);
  return prepared;
}

std::optional<CachedDomainList>
SingBoxConfigBuilder::parseCachedList(const std::optional<QString> &text) {
  if (!text || text->isEmpty())
    return std::nullopt;
  auto json = parseJson(*text);
  if (!json || !json->is_object())
    return std::nullopt;
  CachedDomainList list;
  if (auto it = json->find("domains"); it != json->end()) {
    if (!isStringArray(*it))
      return std::nullopt;
    list.domains = std::move(*it);
  }
  if (list.domains.empty())
    return std::nullopt;
  if (auto it = json->find("regex"); it != json->end()) {
    if (!isStringArray(*it))
      return std::nullopt;
    list.regex = std::move(*it);
  }
  return list;
}

std::optional<CachedDomainList> SingBoxConfigBuilder::readCachedList(const PreferenceStore &store,
                                                                     const QString &key) {
  return parseCachedList(store.getString(key));
}

QStringList SingBoxConfigBuilder::backendHosts(const BuildSettings &settings) {
  return {QUrl(settings.apiPrimary).host(), QUrl(settings.uploadEndpoint).host(),
          QUrl(settings.apiDevelopment).host(), QUrl(settings.apiFallback).host()};
}

std::optional<Json> SingBoxConfigBuilder::build(const QString &link, const QString &interfaceName,
                                                const VpnRoutingOptions &options,
                                                std::optional<CachedDomainList> bypassRu,
                                                std::optional<CachedDomainList> adblock,
                                                const BuildSettings &settings) {
  return buildDocument(link, interfaceName, options, std::move(bypassRu), std::move(adblock),
                       settings, nullptr);
}

std::optional<Json> SingBoxConfigBuilder::buildFromStore(const QString &link,
                                                         const QString &interfaceName,
                                                         const VpnRoutingOptions &options,
                                                         const PreferenceStore &store,
                                                         const BuildSettings &settings) {
  auto bypassRu = options.bypassRussianDomains ? readCachedList(store, keys::bypassRuDomainsCache)
                                               : std::nullopt;
  auto adblock =
      options.adBlocking ? readCachedList(store, keys::adblockDomainsCache) : std::nullopt;
  return build(link, interfaceName, options, std::move(bypassRu), std::move(adblock), settings);
}

SingBoxConfigBuilder::FileResult SingBoxConfigBuilder::writeFile(
    const QString &path, const QString &link, const QString &interfaceName,
    const VpnRoutingOptions &options, std::optional<CachedDomainList> bypassRu,
    std::optional<CachedDomainList> adblock, const BuildSettings &settings) {
  DeferredLists deferred;
  const auto config = buildDocument(link, interfaceName, options, std::move(bypassRu),
                                    std::move(adblock), settings, &deferred);
  FileResult result;
  if (!config)
    return result;
  result.linkParsed = true;
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // it holds the key's uuid
    JsonStreamWriter writer(file);
    writer.setSplice([&](JsonStreamWriter &w, const Json::binary_t &placeholder, int depth) {
      w.stringArray(*deferred.at(placeholder.at(0)), depth, true);
    });
    writer.value(*config);
    // commit() syncs the new file to disk before it renames it over the old one.
    if (writer.flush() && file.commit())
      return result;
    file.cancelWriting();
  }
  result.error = file.errorString();
  if (result.error.isEmpty())
    result.error = QStringLiteral("write failed");
  return result;
}

SingBoxConfigBuilder::FileResult SingBoxConfigBuilder::writeFileFromStore(
    const QString &path, const QString &link, const QString &interfaceName,
    const VpnRoutingOptions &options, const PreferenceStore &store, const BuildSettings &settings) {
  auto bypassRu = options.bypassRussianDomains ? readCachedList(store, keys::bypassRuDomainsCache)
                                               : std::nullopt;
  auto adblock =
      options.adBlocking ? readCachedList(store, keys::adblockDomainsCache) : std::nullopt;
  return writeFile(path, link, interfaceName, options, std::move(bypassRu), std::move(adblock),
                   settings);
}

QString SingBoxConfigBuilder::encode(const Json &config) {
  return QString::fromUtf8(encodeUtf8(config));
}

QByteArray SingBoxConfigBuilder::encodeUtf8(const Json &config) {
  const std::string text = config.dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace lirano
