/*
 * Turns the uptime and byte totals of VpnStats into display text.
 */
#include "core/vpn/vpn_state.h"

namespace lirano {

QString VpnStats::timeFormatted() const {
  // A negative duration counts as zero and partial seconds are dropped, so 3,725,900 ms gives
  // "01:02:05".
  const qint64 total =
      std::max<qint64>(std::chrono::duration_cast<std::chrono::seconds>(duration).count(), 0);
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return two(total / 3600) + u':' + two(total / 60 % 60) + u':' + two(total % 60);
}

QString VpnStats::_formatBytes(qint64 n) {
  constexpr qint64 kKb = 1024;
  constexpr qint64 kMb = kKb * 1024;
  constexpr qint64 kGb = kMb * 1024;
  if (n < kKb)
    return QString::number(n) + QStringLiteral(" B");
  // The unit is chosen before rounding, so 1,048,575 bytes stays below kMb and shows as "1024.0
  // KB".
  if (n < kMb)
    return QString::number(double(n) / kKb, 'f', 1) + QStringLiteral(" KB");
  if (n >= kGb)
    return QString::number(double(n) / kGb, 'f', 2) + QStringLiteral(" GB");
  return QString::number(double(n) / kMb, 'f', 1) + QStringLiteral(" MB");
}

} // namespace lirano
