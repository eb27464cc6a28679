#pragma once

#include <QString>

#include <functional>

namespace lirano {

class AppContext;
class AppPrefsNotifier;
class DiagnosticsNotifier;
class RunningProcessSource;
class UiContext;

// The program's own parts the settings screens show beside the registry's; each may be absent.
struct DesktopParts {
  RunningProcessSource *runningProcesses = nullptr; // the system's process list
  AppPrefsNotifier *appPrefs = nullptr;
  DiagnosticsNotifier *diagnostics = nullptr;
  std::function<void(const QString &folder)> openFolder = {}; // shows a saved report's folder
};

// Fills the screens' context from the registry in one pass: each screen area's parts and the
// main screen's hooks, start-up data and foreground rules.
void wireUi(UiContext &ui, AppContext &app, DesktopParts desktop = {});

} // namespace lirano
