#pragma once

#include "core/notifications/desktop_notifier.h"
#include "core/platform/os.h"

#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace lirano {

// The one place that picks the platform's notifier: the tray toast on Windows, freedesktop
// notices over D-Bus elsewhere (the tray toast where Qt has no D-Bus).
std::unique_ptr<DesktopNotifier> makeDesktopNotifier(std::function<QSystemTrayIcon *()> tray,
                                                     OsKind os = currentOs());

} // namespace lirano
