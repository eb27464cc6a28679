#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace lirano {

// The connection state the home screen shows, from least to most settled. The engine itself
// reports text events; the connection controller maps them onto these values.
enum class VpnStatus {
  disconnected,  // no tunnel
  connecting,    // a start is in progress
  connected,     // sing-box confirmed (or its confirmation timed out)
  disconnecting, // a stop is in progress
  error,         // the last start failed; the controller holds the message
};

// Traffic through the tunnel and how long it has been up.
struct VpnStats {
  qint64 tx = 0; // bytes sent
  qint64 rx = 0; // bytes received
  std::chrono::milliseconds duration{0};

  // "HH:MM:SS"; hours are not wrapped (100 hours give "100:00:00").
  QString timeFormatted() const;
  QString uploadFormatted() const { return _formatBytes(tx); }
  QString downloadFormatted() const { return _formatBytes(rx); }

  bool operator==(const VpnStats &) const = default;

private:
  // "1023 B", "1.5 KB", "1024.0 MB", "1.00 GB" (rounded, not cut).
  static QString _formatBytes(qint64 bytes);
};

// One reading of the control interface: totals since sing-box started, and the time since the
// launch ("tx", "rx", "connected_ms").
struct TrafficStats {
  qint64 tx = 0;
  qint64 rx = 0;
  qint64 connectedMs = 0;

  bool operator==(const TrafficStats &) const = default;
};

} // namespace lirano
