#include "core/util/device_fingerprint.h"

#include <QCryptographicHash>
#include <QHostInfo>

namespace lirano {

DeviceFingerprint::DeviceFingerprint(SystemCommands &system, QString hostName)
    : m_system(system), m_hostName(std::move(hostName)) {}

QString DeviceFingerprint::idFor(const QString &text) {
  return QString::fromLatin1(
             QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex())
      .left(32);
}

QCoro::Task<DeviceInfo> DeviceFingerprint::getDeviceInfo() {
  const QString system = m_system.systemName();
  const QString unknown = QStringLiteral("unknown-") + system.toLower();
  const MachineIdentity id = co_await m_system.machineIdentity();
  if (!id.commandRan)
    co_return DeviceInfo{unknown, system + QStringLiteral(" PC")};
  const QString host = m_hostName.isEmpty() ? QHostInfo::localHostName() : m_hostName;
  co_return DeviceInfo{idFor(id.value.value_or(unknown)), system + u' ' + host};
}

} // namespace lirano
