#pragma once

#include "core/async/clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

namespace lirano {

struct HttpOutcome {
  int status = 0; // 0 when no HTTP answer arrived
  QByteArray body;
  QString error; // empty when an answer arrived (whatever its status)
};

// The probes need only the status and the statistics a small object; a larger answer is cut off
// (error "answer too large") rather than held in memory.
inline constexpr qint64 kMaxTimedGetBytes = qint64{16} * 1024 * 1024;

// One plain GET on a fresh client, never through a proxy: `connectLimit` until the request is
// on the wire, then `answerLimit` for the whole answer, both on `clock`. Real I/O is marked busy
// on the clock while it runs. The connection is closed (aborted if need be) before returning.
QCoro::Task<HttpOutcome> timedGet(Clock &clock, QUrl url, Millis connectLimit, Millis answerLimit,
                                  qint64 maxBytes = kMaxTimedGetBytes);

} // namespace lirano
