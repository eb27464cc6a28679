#pragma once

#include "core/platform/os.h"

#include <QString>

namespace lirano {

// Where the program keeps its files.
struct Paths {
  QString appDataDir;       // per-user application data (preference store, configuration, keys)
  QString executableDir;    // folder of the running program
  QString diagnosticLogDir; // folder of vpn_debug.log and vpn_health.log

  QString preferencesFile() const { return appDataDir + QStringLiteral("/preferences.json"); }
  QString debugLogFile() const { return diagnosticLogDir + QStringLiteral("/vpn_debug.log"); }
  QString healthLogFile() const { return diagnosticLogDir + QStringLiteral("/vpn_health.log"); }

  // The real folders; LIRANO_DATA_DIR replaces the application data folder (and then the log
  // folder lives under it as well).
  static Paths detect(OsKind os = currentOs());

  // Creates the application data folder, and on non-Windows systems the user-private log
  // folder (mode 0700). On Windows the log folder "C:\tmp" is never created.
  void ensureFolders(OsKind os = currentOs()) const;
};

} // namespace lirano
