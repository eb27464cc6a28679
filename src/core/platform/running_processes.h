#pragma once

#include "core/platform/os.h"
#include "core/platform/process_runner.h"

#include <QCoroTask>
#include <QStringList>

#include <memory>

namespace lirano {

// The file names of the processes running now, as a split-tunnel rule would name them
// ("chrome.exe" on Windows, "firefox" elsewhere): deduplicated, sorted without regard to case.
// An unreadable list is an empty one.
class RunningProcessSource {
public:
  virtual ~RunningProcessSource() = default;
  virtual QCoro::Task<QStringList> names() = 0;

  static std::unique_ptr<RunningProcessSource> create(ProcessRunner &runner,
                                                      OsKind os = currentOs());
};

// Deduplicates (exact) and sorts (case-insensitive, then exact) a list of names.
QStringList tidyProcessNames(QStringList names);

// Windows: the system's process list through `tasklist /FO CSV /NH` (image name: first column).
class WindowsRunningProcesses final : public RunningProcessSource {
public:
  explicit WindowsRunningProcesses(ProcessRunner &runner) : m_runner(runner) {}
  QCoro::Task<QStringList> names() override;
  // The image names of tasklist's CSV lines.
  static QStringList parseTaskList(const QString &csv);

private:
  ProcessRunner &m_runner;
};

// POSIX: /proc/<pid>/cmdline's program file name (kernel threads, which have none, are left
// out). `procDir` is a seam for tests.
class PosixRunningProcesses final : public RunningProcessSource {
public:
  explicit PosixRunningProcesses(QString procDir = QStringLiteral("/proc"))
      : m_procDir(std::move(procDir)) {}
  QCoro::Task<QStringList> names() override;
  QStringList read() const;

private:
  QString m_procDir;
};

} // namespace lirano
