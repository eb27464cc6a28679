#include "features/desktop/desktop_rules.h"

namespace lirano::desktop {

bool shouldConnectOnStart(bool enabled, bool signedIn, bool deviceBound, bool keyCached) {
  return enabled && signedIn && deviceBound && keyCached;
}

bool shouldStartHidden(bool startedAtLogin, bool startMinimized, bool trayAvailable) {
  return startedAtLogin && startMinimized && trayAvailable;
}

} // namespace lirano::desktop
