#pragma once

#include "core/platform/power_events.h"

namespace lirano {

// logind announces sleep with PrepareForSleep(true) and the wake-up with PrepareForSleep(false)
// on the system D-Bus.
class LogindPowerEvents final : public PowerEvents {
  Q_OBJECT
public:
  LogindPowerEvents();

private slots:
  void onPrepareForSleep(bool sleeping);
};

} // namespace lirano
