#pragma once

namespace lirano::desktop {

// Connect at start-up: only when the user asked for it, the session check signed the user in,
// this computer is bound and a key for it is cached (no key means nothing to connect with).
bool shouldConnectOnStart(bool enabled, bool signedIn, bool deviceBound, bool keyCached);

// Keep the window hidden at start: only when the system started the program at login, the user
// asked for the tray, and there is a tray to come back from.
bool shouldStartHidden(bool startedAtLogin, bool startMinimized, bool trayAvailable);

} // namespace lirano::desktop
