#pragma once

#include <QDate>
#include <QDateTime>

namespace lirano {

// When the header's counters refetch: only when the last successful fetch is more than 30 whole
// seconds old (30.9 s is fresh, 31 s is stale).
struct InboxStaleness {
  static constexpr qint64 maxAgeSeconds = 30;
  // Before any fetch: far enough back that the first check always fetches.
  static QDateTime neverFetched() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }
  static bool isStale(const QDateTime &lastFetch, const QDateTime &now) {
    return lastFetch.msecsTo(now) / 1000 > maxAgeSeconds;
  }
};

} // namespace lirano
