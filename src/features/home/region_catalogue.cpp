#include "features/home/region_catalogue.h"

#include "core/api/api_client.h"
#include "core/async/wait_gate.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "features/home/home_rules.h"
#include "features/home/tcp_probe.h"

#include <QPointer>

#include <algorithm>

namespace lirano {

using namespace home;

namespace {

QList<RegionInfo> decodeRegions(const Json &list) {
  return wire::decodeList(list, RegionInfo::fromJson, "регионы");
}

// One region's latency into `out`; a region without a ping host stays unmeasured.
QCoro::Task<> measureOne(Clock &clock, RegionInfo *out, std::shared_ptr<int> pending,
                         std::shared_ptr<WaitGate> allDone) {
  if (const auto target = pingTarget(out->pingHost)) {
    const TcpProbeResult r =
        co_await tcpProbe(clock, target->host, target->port, RegionCatalogue::kPingLimit);
    out->pingMs = r.ok ? int(r.elapsedMs) : -1;
  }
  if (--*pending == 0)
    allDone->open(true);
}

} // namespace

RegionCatalogue::RegionCatalogue(RegionHost &host, Deps deps, QObject *parent)
    : QObject(parent), m_host(host), m_api(deps.api), m_clock(deps.clock), m_store(deps.store),
      m_random(deps.random), m_tasks(lcVpn(), QStringLiteral("VPN")) {}

RegionCatalogue::~RegionCatalogue() = default;

QCoro::Task<> RegionCatalogue::loadCachedThenFetch() {
  QPointer<RegionCatalogue> self(this);
  try {
    const auto cached = m_store.getString(keys::cachedRegions);
    if (cached) {
      const auto list = parseJson(*cached);
      if (list) {
        const QList<RegionInfo> regions = decodeRegions(*list);
        std::optional<QString> selected = m_store.getString(keys::selectedRegion);
        if (!selected && !regions.isEmpty())
          selected = regions.first().code;
        // The messages go with the copy.
        update({.regions = regions, .selectedRegionCode = selected});
      }
    }
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "reading the cached regions");
  }
  co_await load();
}

QCoro::Task<> RegionCatalogue::load() {
  QPointer<RegionCatalogue> self(this);
  try {
    const Json answer = co_await m_api.getRegions();
    if (!self)
      co_return;
    const QList<RegionInfo> list = decodeRegions(answer);
    std::optional<QString> first;
    bool autoSelect = false;
    if (!state().selectedRegionCode && !list.isEmpty()) {
      // A region stored earlier (set-up stores the first region with its key) is a choice
      // already made, not one for chance.
      const QString stored = m_store.getString(keys::selectedRegion).value_or(QString());
      const bool known = std::any_of(list.begin(), list.end(),
                                     [&](const RegionInfo &r) { return r.code == stored; });
      first = known ? stored : list.first().code;
      autoSelect = !known;
    }
    update({.regions = list, .selectedRegionCode = first});
    m_store.setServerCache(keys::cachedRegions, dumpJson(answer));
    m_tasks.start(measureLatency(list, autoSelect));
  } catch (...) {
    if (self)
      logCaught(m_api.failures(&lcVpn, "VPN"), "loading the regions");
    // The cached list stays.
  }
}

QCoro::Task<> RegionCatalogue::measureLatency(QList<RegionInfo> regions, bool autoSelect) {
  QPointer<RegionCatalogue> self(this);
  const quint64 run = ++m_run;
  // The random pick only fills in the provisional first region: a choice made while the
  // measurements ran (the user's, or a region read with the key) stays.
  const quint64 choices = m_choices;
  const std::optional<QString> provisional = state().selectedRegionCode;
  // All at once; each ends within its own connect limit.
  auto measured = std::make_shared<QList<RegionInfo>>(std::move(regions));
  if (!measured->isEmpty()) {
    auto pending = std::make_shared<int>(int(measured->size()));
    auto allDone = std::make_shared<WaitGate>();
    for (qsizetype i = 0; i < measured->size(); ++i)
      m_tasks.start(measureOne(m_clock, &(*measured)[i], pending, allDone));
    co_await allDone->wait();
  }
  // A newer run (a newer list) has the last word.
  if (!self || run != m_run)
    co_return;
  const QList<RegionInfo> sorted = sortedByLatency(*measured);
  update({.regions = sorted});
  if (autoSelect && choices == m_choices && state().selectedRegionCode == provisional) {
    QStringList reachable = reachableCodes(sorted);
    if (!reachable.isEmpty()) {
      std::shuffle(reachable.begin(), reachable.end(), m_random);
      update({.selectedRegionCode = reachable.first()});
      qCInfo(lcVpn).noquote()
          << QStringLiteral("VPN: auto-selected random region %1").arg(reachable.first());
    }
  }
}

} // namespace lirano
