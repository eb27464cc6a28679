#include "core/platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace lirano {

Paths Paths::detect(OsKind os) {
  Paths p;
  // UTF-16 on Windows: qgetenv would pass the path through the ANSI code page.
  const QString dataOverride = qEnvironmentVariable("LIRANO_DATA_DIR");
  if (!dataOverride.isEmpty()) {
    p.appDataDir = QDir::cleanPath(dataOverride);
    p.diagnosticLogDir = p.appDataDir + QStringLiteral("/logs");
  } else {
    p.appDataDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (os == OsKind::Windows) {
      p.diagnosticLogDir = QStringLiteral("C:/tmp");
    } else {
      QString state = qEnvironmentVariable("XDG_STATE_HOME");
      if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
      p.diagnosticLogDir = state + QStringLiteral("/lirano-vpn/logs");
    }
  }
  if (QCoreApplication::instance())
    p.executableDir = QCoreApplication::applicationDirPath();
  return p;
}

void Paths::ensureFolders(OsKind os) const {
  QDir().mkpath(appDataDir);
  // Tokens, keys and the engine's configuration live here: the user's alone. (On Windows the
  // per-user folder's access list already says so.)
  if (currentOs() != OsKind::Windows)
    QFile::setPermissions(appDataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (os == OsKind::Windows && qEnvironmentVariableIsEmpty("LIRANO_DATA_DIR"))
    return;
  if (QDir().mkpath(diagnosticLogDir))
    QFile::setPermissions(diagnosticLogDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace lirano
