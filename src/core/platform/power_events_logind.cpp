#include "core/platform/power_events_logind.h"

#include <QDBusConnection>

namespace lirano {

LogindPowerEvents::LogindPowerEvents() {
  // Without a system bus (a container, a test machine) nothing is ever announced.
  QDBusConnection::systemBus().connect(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
      SLOT(onPrepareForSleep(bool)));
}

void LogindPowerEvents::onPrepareForSleep(bool sleeping) {
  if (sleeping)
    emit suspending();
  else
    emit resumed();
}

} // namespace lirano
