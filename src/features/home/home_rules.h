#pragma once

// The connection controller's decision rules that need no I/O: where a region is measured, how
// regions are ordered, which fallback server to ask for, and when to check the main server again.

#include "core/api/api_client.h"
#include "core/async/clock.h"
#include "core/models/region_info.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace lirano::home {

// "host" or "host:port" of a region's ping host; the port is 443 when absent or not a number.
struct PingTarget {
  QString host;
  quint16 port = 443;
};
std::optional<PingTarget> pingTarget(const std::optional<QString> &pingHost);

// Failed measurements last, unmeasured ones as 9999 ms, the rest by latency (stable).
QList<RegionInfo> sortedByLatency(QList<RegionInfo> regions);
// Codes of the regions whose measurement succeeded.
QStringList reachableCodes(const QList<RegionInfo> &regions);

inline constexpr int kMaxFallbackAttempts = 8;

// Attempts 1 to 4 ask for any server outside the region, 5 to 8 for one inside it on the last
// known hosting. The excluded server ids go with every request, in ascending order.
TemporaryKeyRequest fallbackRequest(int attempt, const std::optional<QString> &region,
                                    std::optional<qint64> hostingId,
                                    const QSet<qint64> &excludedServerIds);
// "[12, 15]"
QString idListText(const QSet<qint64> &ids);

// 5, 10, 20, 40, then every 60 minutes, by the number of failed switch-back checks.
Millis switchBackDelay(int failures);

} // namespace lirano::home
