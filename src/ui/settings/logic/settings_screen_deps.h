#pragma once

#include <QString>

#include <functional>

namespace lirano {

class AppPrefsNotifier;
class CascadeKeysNotifier;
class DiagnosticsNotifier;
class RunningProcessSource;
class SettingsNotifier;

// What the settings screen, the per-process screen, the "Приложение" section and the
// diagnostics page work with.
struct SettingsScreenDeps {
  SettingsNotifier &settings;
  CascadeKeysNotifier &cascade;
  RunningProcessSource *runningProcesses = nullptr; // none: the running list stays empty
  // The program's own parts beside the registry's; none: shown without data, changing nothing.
  AppPrefsNotifier *appPrefs = nullptr;
  DiagnosticsNotifier *diagnostics = nullptr;
  std::function<void(const QString &folder)> openFolder = {}; // shows a saved report's folder
};

} // namespace lirano
