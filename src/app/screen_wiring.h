#pragma once

namespace lirano {

class AppContext;
class UiContext;

// Fills the screens' context from the registry: the set-up screen's parts and the main
// screen's hooks, start-up data and foreground rules.
void wireUi(UiContext &ui, AppContext &app);

} // namespace lirano
