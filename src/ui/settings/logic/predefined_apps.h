#pragma once

#include <QString>

#include <vector>

namespace lirano {

struct PredefinedApp {
  QString key;   // the process name stored in the settings
  QString label; // what the user sees
};

// The fixed table of well-known applications (predefined_apps.cpp), in display order.
const std::vector<PredefinedApp> &predefinedApps();

} // namespace lirano
