#pragma once

namespace lirano {

class AppContext;
class RunningProcessSource;
class UiContext;

// Fills the screens' context from the registry: the set-up screen's parts, the settings
// screens' parts (with the system's process list when given) and the main screen's hooks,
// start-up data and foreground rules.
void wireUi(UiContext &ui, AppContext &app, RunningProcessSource *runningProcesses = nullptr);

} // namespace lirano
