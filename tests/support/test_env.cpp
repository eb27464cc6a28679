#include "support/test_env.h"

#include <QDirIterator>
#include <QFile>

namespace lirano::test {

QByteArray regOutput(const QString &guid) {
  return QByteArrayLiteral("\r\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Cryptography\r\n"
                           "    MachineGuid    REG_SZ    ") +
         guid.toUtf8() + QByteArrayLiteral("\r\n\r\n");
}

// Either call fails when something already exists at `at`; nothing is replaced.
bool placeProgram(const QString &program, const QString &at) {
#ifdef Q_OS_WIN
  return QFile::copy(program, at);
#else
  return QFile::link(program, at);
#endif
}

bool takeProgramAway(const QString &at) {
#ifdef Q_OS_WIN
  for (int i = 0; i < 100; ++i)
    if (const QString aside = at + QStringLiteral(".gone-%1").arg(i); !QFile::exists(aside))
      return QFile::rename(at, aside);
  return false;
#else
  return QFile::remove(at);
#endif
}

// A lone "\r" stays: "a\r\nb\rc" becomes "a\nb\rc".
QString consoleLines(const QByteArray &utf8) {
  return QString::fromUtf8(utf8).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

TestEnv::TestEnv(OsKind os, const QString &machineGuid) {
  paths.appDataDir = dir.filePath(QStringLiteral("data"));
  paths.diagnosticLogDir = dir.filePath(QStringLiteral("logs"));
  paths.executableDir = dir.path();
  // Posix is passed here whatever `os` says; `os` picks only the command class below.
  paths.ensureFolders(OsKind::Posix);
  store = std::make_unique<PreferenceStore>(paths.preferencesFile());
  ProcessResult reg;
  reg.started = true;
  reg.exitCode = 0;
  reg.stdOut = regOutput(machineGuid);
  runner.setResult(QStringLiteral("reg"), reg);
  if (os == OsKind::Windows) {
    system = std::make_unique<WindowsSystemCommands>(runner);
  } else {
    QFile f(dir.filePath(QStringLiteral("machine-id")));
    if (f.open(QIODevice::WriteOnly))
      f.write(machineGuid.toUtf8() + '\n');
    // Closing writes out the buffered line, so whoever opens the file by name finds it whole.
    f.close();
    system = std::make_unique<PosixSystemCommands>(runner, f.fileName(), QString());
  }
  keys = std::make_unique<KeyFileKeyProvider>(paths.appDataDir + QStringLiteral("/seal.key"));
  secure = std::make_unique<SecureStorage>(*store, *system, *keys,
                                           ScrambleConstants{settings.scramblePrefix,
                                                             settings.scrambleSuffix,
                                                             settings.scrambleFallbackId});
}

// The old store and secure storage are destroyed here, so a pointer or reference taken from them
// earlier must not be used afterwards.
void TestEnv::reopenStore() {
  store->flush(); // what the old object still had on its way is in the file for the new one
  store = std::make_unique<PreferenceStore>(paths.preferencesFile());
  secure = std::make_unique<SecureStorage>(*store, *system, *keys,
                                           ScrambleConstants{settings.scramblePrefix,
                                                             settings.scrambleSuffix,
                                                             settings.scrambleFallbackId});
}

QByteArray TestEnv::allFileBytes() const {
  store->flush(); // the store writes in the background
  QByteArray all;
  // The walk starts above both data and logs. Contents are joined without separators in no fixed
  // order, and a file that cannot be opened is skipped.
  QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (f.open(QIODevice::ReadOnly))
      all += f.readAll();
  }
  return all;
}

} // namespace lirano::test
