#pragma once

#include <QString>

// Preference keys of the application's own behaviour (kept at sign-out). Start with the system
// is the system's Run key or autostart entry, not a preference.
namespace lirano::keys {

inline const QString startMinimized = QStringLiteral("start_minimized");
inline const QString connectOnStart = QStringLiteral("connect_on_start");

} // namespace lirano::keys
