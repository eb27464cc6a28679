#pragma once

// What the tunnel service needs of the system beyond Qt: the Windows service manager's entry,
// a state folder only administrators may change, and child processes that end with the service.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace lirano {

// When the service manager started this process (Windows), runs `body` (the event loop) as the
// service `name`, reports start and stop to the manager, and returns body's result; a stop
// request from the manager quits the application's event loop. nullopt when this process was
// not started by the service manager (and always on other systems).
std::optional<int> runAsSystemService(const QString &name, const std::function<int()> &body);

// Creates `path` and makes it writable only by its owner (POSIX: mode 0700; Windows: the access
// list is replaced by SYSTEM and Administrators only, not inherited). False on failure.
bool makePrivateFolder(const QString &path);

// Ties the process `pid` to this process's lifetime (Windows: a job object that kills its
// processes when its last handle, held by this process, closes). Elsewhere the service manager
// ends the unit's processes with it; nothing is done.
void endWithThisProcess(qint64 pid);

// Whether the server end of a connected local socket (`nativeHandle`, the socket's descriptor)
// is the system's own service. Windows: any user can create a pipe of a given name first, so the
// window checks that the pipe's server process runs as LocalSystem before it sends a key.
// Elsewhere the socket lives in a folder only the service may write: always true.
bool localServerIsSystemService(qintptr nativeHandle);

} // namespace lirano
