/*
 * Pure decisions about regions, temporary servers and retry times, computed from the arguments
 * alone. A ping result has three forms that the region functions tell apart: empty for not
 * measured, negative for failed, zero or more for a latency in milliseconds.
 */
#include "features/home/home_rules.h"

#include <algorithm>
#include <array>

namespace lirano::home {

std::optional<PingTarget> pingTarget(const std::optional<QString> &pingHost) {
  if (!pingHost || pingHost->isEmpty())
    return std::nullopt;
  const QStringList parts = pingHost->split(QLatin1Char(':'));
  PingTarget t;
  t.host = parts.first();
  if (parts.size() > 1) {
    bool ok = false;
    const uint port = parts.at(1).toUInt(&ok, 10);
    // A number outside 1 to 65535 is dropped too: "host:0" and "host:70000" both keep 443.
    if (ok && port > 0 && port <= 65535)
      t.port = quint16(port);
  }
  return t;
}

namespace {
int sortWeight(const RegionInfo &r) {
  if (!r.pingMs)
    return 9999;
  return *r.pingMs;
}
} // namespace

QList<RegionInfo> sortedByLatency(QList<RegionInfo> regions) {
  std::stable_sort(regions.begin(), regions.end(), [](const RegionInfo &a, const RegionInfo &b) {
    const bool aFailed = a.pingMs && *a.pingMs < 0;
    const bool bFailed = b.pingMs && *b.pingMs < 0;
    // Exactly one of the two failed: a goes first only if b is that one.
    if (aFailed != bFailed)
      return bFailed;
    // Two failures compare as equal, so they keep their incoming order whatever their negative
    // values.
    if (aFailed)
      return false;
    return sortWeight(a) < sortWeight(b);
  });
  return regions;
}

QStringList reachableCodes(const QList<RegionInfo> &regions) {
  // A loopback or LAN server answers within a millisecond: 0 is a success too.
  QStringList codes;
  for (const RegionInfo &r : regions)
    if (r.pingMs && *r.pingMs >= 0)
      codes << r.code;
  return codes;
}

TemporaryKeyRequest fallbackRequest(int attempt, const std::optional<QString> &region,
                                    std::optional<qint64> hostingId,
                                    const QSet<qint64> &excludedServerIds) {
  TemporaryKeyRequest r;
  if (attempt <= 4) {
    r.excludeRegion = region;
  } else {
    r.region = region;
    r.hostingId = hostingId;
  }
  // QSet has no fixed iteration order; sorting gives equal sets equal requests.
  QList<qint64> ids(excludedServerIds.begin(), excludedServerIds.end());
  std::sort(ids.begin(), ids.end());
  r.excludeServerIds = ids;
  return r;
}

QString idListText(const QSet<qint64> &ids) {
  QList<qint64> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  QStringList parts;
  for (qint64 id : sorted)
    parts << QString::number(id);
  return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

Millis switchBackDelay(int failures) {
  static constexpr std::array<int, 5> kMinutes{5, 10, 20, 40, 60};
  // Counts past the table stay on its last entry: 1 failure gives 10 minutes, 7 give 60.
  const int i = std::clamp(failures, 0, 4);
  return std::chrono::minutes(kMinutes[size_t(i)]);
}

} // namespace lirano::home
