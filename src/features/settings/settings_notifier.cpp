/*
 * Holds the routing settings as one record, writes each change to the preference store and
 * downloads the two domain lists into its cache. The constructor loads the record and then starts
 * the downloads for the switches that are on; switching one on later starts its download again.
 * Downloads run as coroutines, each with its own API client kept in m_downloadClients. The
 * downloaded lists never enter the record: they go to the store only.
 */
#include "features/settings/settings_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/vpn/saved_routing_settings.h"

#include <QPointer>

namespace lirano {

// What differs between the two downloads, so that refreshList() can serve both: the name for the
// log, the cache key and the client method to call.
struct SettingsNotifier::ListKind {
  const char *name; // "Bypass RU domains", "Adblock domains"
  QString cacheKey;
  QCoro::Task<Json> (ApiClient::*fetch)();
};

SettingsNotifier::SettingsNotifier(SettingsDeps deps, QObject *parent)
    : StateNotifier<SettingsState>(SettingsState{}, parent), m_deps(std::move(deps)) {
  load();
}

SettingsNotifier::~SettingsNotifier() {
  // Dropping a client cancels its request, which resumes the download at once: let it find
  // the list already empty.
  m_closing = true;
  // A moved-from vector is only promised to be valid, not empty, hence the clear() on the member.
  // The clients are then destroyed while the members a resumed download reads are still alive.
  auto clients = std::move(m_downloadClients);
  m_downloadClients.clear();
  clients.clear();
}

void SettingsNotifier::load() {
  const PreferenceStore &store = m_deps.store;
  const SettingsState d;
  const RoutingSettings r = savedRoutingSettings(store);
  SettingsState s;
  s.bypassRussianDomains = r.bypassRussianDomains;
  s.customBypassDomains = r.customBypassDomains;
  s.blockedDomains = r.blockedDomains;
  // The fallback and cascade choices are not part of RoutingSettings, so they are read here.
  // value_or() replaces only an absent key; a stored false stays false.
  s.autoFallback = store.getBool(keys::autoFallback).value_or(d.autoFallback);
  s.adBlocking = r.adBlocking;
  s.strictRoute = r.strictRoute;
  s.processTunnelMode = r.processTunnelMode;
  s.processTunnelApps = r.processTunnelApps;
  s.cascadeEnabled = store.getBool(keys::cascadeEnabled).value_or(d.cascadeEnabled);
  s.cascadeCountry = store.getString(keys::cascadeCountry).value_or(d.cascadeCountry);
  setState(std::move(s));

  if (state().adBlocking)
    startDownload(&SettingsNotifier::refreshAdblockDomains);
  if (state().bypassRussianDomains)
    startDownload(&SettingsNotifier::refreshBypassRuDomains);
}

void SettingsNotifier::startDownload(QCoro::Task<> (SettingsNotifier::*refresh)()) {
  // Counted before the call because the task starts running at once and may finish before
  // connect() is reached. With both lists on, load() brings the count to 2, and each finished task
  // takes one off, failed downloads included, since refreshList() catches their exceptions.
  ++m_downloads;
  QCoro::connect((this->*refresh)(), this, [this] { --m_downloads; });
}

void SettingsNotifier::setBypassRussianDomains(bool on) {
  setState(state().copyWith({.bypassRussianDomains = on}));
  m_deps.store.setBool(keys::bypassRu, on);
  // Switching off neither stops a running download nor removes the cached list.
  if (on)
    startDownload(&SettingsNotifier::refreshBypassRuDomains);
}

void SettingsNotifier::setAdBlocking(bool on) {
  setState(state().copyWith({.adBlocking = on}));
  m_deps.store.setBool(keys::adBlocking, on);
  if (on)
    startDownload(&SettingsNotifier::refreshAdblockDomains);
}

void SettingsNotifier::setStrictRoute(bool on) {
  setState(state().copyWith({.strictRoute = on}));
  m_deps.store.setBool(keys::strictRoute, on);
}

void SettingsNotifier::setAutoFallback(bool on) {
  setState(state().copyWith({.autoFallback = on}));
  m_deps.store.setBool(keys::autoFallback, on);
}

void SettingsNotifier::setCascadeEnabled(bool on) {
  setState(state().copyWith({.cascadeEnabled = on}));
  m_deps.store.setBool(keys::cascadeEnabled, on);
}

void SettingsNotifier::setCascadeCountry(const QString &country) {
  setState(state().copyWith({.cascadeCountry = country}));
  m_deps.store.setString(keys::cascadeCountry, country);
}

void SettingsNotifier::setProcessTunnelMode(SplitTunnelMode mode) {
  setState(state().copyWith({.processTunnelMode = mode}));
  m_deps.store.setInt(keys::processTunnelMode, toInt(mode));
}

void SettingsNotifier::setProcessTunnelApps(const QStringList &apps) {
  setState(state().copyWith({.processTunnelApps = apps}));
  m_deps.store.setStringList(keys::processTunnelApps, apps);
}

// The member pointer and the key must name the same list, or one list would be stored under the
// other's key; the four public wrappers keep them paired.
void SettingsNotifier::addDomain(QStringList SettingsState::*list, const QString &key,
                                 const QString &domain) {
  const QStringList &current = state().*list;
  if (domain.isEmpty() || current.contains(domain, Qt::CaseSensitive))
    return;
  // Copied before setState(), because `current` refers into the record that call replaces.
  QStringList next = current;
  next.append(domain);
  SettingsState s = state();
  s.*list = next;
  setState(std::move(s));
  m_deps.store.setStringList(key, next);
}

// Drops every exact, case-sensitive match and keeps the order: removing b.com from a.com, b.com,
// c.com leaves a.com, c.com.
void SettingsNotifier::removeDomain(QStringList SettingsState::*list, const QString &key,
                                    const QString &domain) {
  QStringList next;
  for (const QString &d : state().*list)
    if (d != domain)
      next.append(d);
  SettingsState s = state();
  s.*list = next;
  setState(std::move(s));
  m_deps.store.setStringList(key, next);
}

void SettingsNotifier::addBypassDomain(const QString &domain) {
  addDomain(&SettingsState::customBypassDomains, keys::bypassDomains, domain);
}
void SettingsNotifier::addBlockedDomain(const QString &domain) {
  addDomain(&SettingsState::blockedDomains, keys::blockedDomains, domain);
}
void SettingsNotifier::removeBypassDomain(const QString &domain) {
  removeDomain(&SettingsState::customBypassDomains, keys::bypassDomains, domain);
}
void SettingsNotifier::removeBlockedDomain(const QString &domain) {
  removeDomain(&SettingsState::blockedDomains, keys::blockedDomains, domain);
}

QCoro::Task<> SettingsNotifier::refreshBypassRuDomains() {
  // Static, because refreshList() keeps a reference to it across its wait.
  static const ListKind kind{"Bypass RU domains", keys::bypassRuDomainsCache,
                             &ApiClient::getBypassRuDomains};
  co_await refreshList(kind);
}

QCoro::Task<> SettingsNotifier::refreshAdblockDomains() {
  static const ListKind kind{"Adblock domains", keys::adblockDomainsCache,
                             &ApiClient::getAdblockDomains};
  co_await refreshList(kind);
}

QCoro::Task<> SettingsNotifier::refreshList(const ListKind &kind) {
  QPointer<SettingsNotifier> self(this);
  PreferenceStore &store = m_deps.store;
  const QString name = QString::fromLatin1(kind.name);
  m_downloadClients.push_back(m_deps.makeApiClient());
  // The pointer stays valid when the vector grows, since only the owning pointers move. It also
  // identifies the client later, when its position may have changed.
  ApiClient *api = m_downloadClients.back().get();
  // Run on success and on failure. The m_closing test is needed besides `self`: a QPointer is
  // cleared only in QObject's destructor, so it is still set while ~SettingsNotifier() destroys
  // the clients.
  auto forgetClient = [&] {
    if (!self || m_closing)
      return;
    std::erase_if(m_downloadClients, [api](const auto &c) { return c.get() == api; });
  };
  try {
    const Json answer = co_await (api->*kind.fetch)();
    forgetClient();
    if (!answer.is_object())
      throw std::runtime_error("the list is not a JSON object");
    if (!self)
      co_return;
    // The whole answer is cached as text, not just its domains. A refused write ends in the
    // handler below, like a failed request.
    if (!store.setServerCache(kind.cacheKey, dumpJson(answer),
                              PreferenceStore::kDomainListCacheLimit))
      throw std::runtime_error("the cache could not be written");
    const auto version = answer.find("version");
    const auto domains = answer.find("domains");
    // Used for the log line only; the cache is already written. A string version is shown as it
    // is, another value as JSON text, and a missing or null one as 0: version 12 with three
    // domains logs "v12, 3 domains".
    QString v = QStringLiteral("0");
    if (version != answer.end() && version->is_string())
      v = fromStd(version->get<std::string>());
    else if (version != answer.end() && !version->is_null())
      v = dumpJson(*version);
    const size_t count = domains != answer.end() && domains->is_array() ? domains->size() : 0;
    qCInfo(lcSettings).noquote()
        << QStringLiteral("%1 updated: v%2, %3 domains").arg(name, v).arg(count);
  } catch (const std::exception &e) {
    forgetClient();
    qCInfo(lcSettings).noquote() << QStringLiteral("%1 fetch failed (using cache): %2")
                                        .arg(name, QString::fromUtf8(e.what()));
  }
}

} // namespace lirano
