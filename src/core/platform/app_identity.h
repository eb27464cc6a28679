#pragma once

class QString;

namespace lirano {

// Windows: the process takes the AppUserModelID its Start menu shortcut carries, so the taskbar
// button stays with the pinned shortcut and toasts show the program's name and icon. Windows
// reads it when the first window appears, so this comes first in main. Nothing elsewhere.
void adoptAppUserModelId(const QString &id);

} // namespace lirano
