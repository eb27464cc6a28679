#pragma once

#include "core/platform/system_commands.h"

#include <QCoroTask>
#include <QString>

namespace lirano {

struct DeviceInfo {
  QString deviceId;   // "device_id"
  QString deviceName; // "device_name"
};

// This computer's identity as the backend knows it. Computed afresh on every call.
class DeviceFingerprint {
public:
  explicit DeviceFingerprint(SystemCommands &system, QString hostName = {});
  QCoro::Task<DeviceInfo> getDeviceInfo();

  // First 32 lower-case hex digits of SHA-256 over the UTF-8 bytes of `text`.
  static QString idFor(const QString &text);

private:
  SystemCommands &m_system;
  QString m_hostName;
};

} // namespace lirano
