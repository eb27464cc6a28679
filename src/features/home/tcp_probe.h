#pragma once

#include "core/async/clock.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lirano::home {

struct TcpProbeResult {
  bool ok = false;
  qint64 elapsedMs = 0; // connect time on the clock's monotonic stopwatch
  QString error;        // why it failed
};

// Opens a TCP connection to `host` (a name or an address) and closes it at once; fails after
// `limit` of clock time. Real I/O is marked busy on the clock while it runs.
QCoro::Task<TcpProbeResult> tcpProbe(Clock &clock, QString host, quint16 port, Millis limit);

struct Resolved {
  std::optional<QString> address; // the first address
  QString error;
};
// Name resolution; an address resolves to itself.
QCoro::Task<Resolved> resolveFirstAddress(Clock &clock, QString host);

} // namespace lirano::home
