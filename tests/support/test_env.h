#pragma once

#include "core/async/virtual_clock.h"
#include "core/logging/file_log.h"
#include "core/platform/paths.h"
#include "core/platform/process_runner.h"
#include "core/platform/system_commands.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/build_settings.h"

#include <QTemporaryDir>

#include <memory>

namespace lirano::test {

// A private world for one test: its own data folder, preference store, sealing key file,
// recording command runner (machine identity answered from a script) and virtual clock.
struct TestEnv {
  QTemporaryDir dir;
  VirtualClock clock;
  Paths paths;
  std::unique_ptr<PreferenceStore> store;
  RecordingProcessRunner runner;
  std::unique_ptr<SystemCommands> system;
  std::unique_ptr<KeyFileKeyProvider> keys;
  std::unique_ptr<SecureStorage> secure;
  BuildSettings settings = BuildSettings::defaults();

  explicit TestEnv(OsKind os = OsKind::Windows, const QString &machineGuid = QStringLiteral(
                                                    "4c4c4544-0042-3510-8051-b7c04f4e3332"));

  FileLog debugLog() { return FileLog(paths.debugLogFile(), FileLog::Stamp::Micro, clock); }
  FileLog healthLog() { return FileLog(paths.healthLogFile(), FileLog::Stamp::MilliOptUs, clock); }
  // A fresh store object over the same file (a restart).
  void reopenStore();
  // The text of every file under the data folder (logs included), for secret checks.
  QByteArray allFileBytes() const;
};

// "    MachineGuid    REG_SZ    {guid}\r\n" as reg prints it.
QByteArray regOutput(const QString &guid);

// Puts a program at `at`, as an installer would: a symbolic link where the system has them, a
// copy on Windows (where QFile::link makes a shell shortcut, which no process can start).
bool placeProgram(const QString &program, const QString &at);
// Takes a placed program away from `at`. Windows refuses to delete the file of a running
// program but lets it be renamed, which frees the name all the same.
bool takeProgramAway(const QString &at);

// A child's console text with Windows' line ends ("\r\n") made "\n".
QString consoleLines(const QByteArray &utf8);

} // namespace lirano::test
