#pragma once

#include "core/platform/os.h"
#include "core/platform/process_runner.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace lirano {

struct MachineIdentity {
  bool commandRan = false;      // false: the lookup itself failed
  std::optional<QString> value; // the machine GUID (or machine-id), when found
};

// "MachineGuid    REG_SZ    {guid}" in the output of `reg query`: group 1, trimmed.
std::optional<QString> parseRegMachineGuid(const QString &regOutput);

// The system commands the program needs, in one implementation per system. Both are compiled
// everywhere and run through a ProcessRunner, so their exact argument lists can be tested.
class SystemCommands {
public:
  explicit SystemCommands(ProcessRunner &runner) : m_runner(runner) {}
  virtual ~SystemCommands() = default;

  virtual OsKind os() const = 0;
  virtual QString singBoxExecutable() const = 0; // "sing-box.exe" or "sing-box"
  virtual QString systemName() const = 0;        // "Windows", "Linux", ...

  virtual QCoro::Task<MachineIdentity> machineIdentity() = 0;
  // Ends every sing-box process on the machine.
  virtual QCoro::Task<ProcessResult> killAllSingBox() = 0;
  virtual QCoro::Task<ProcessResult> forceKill(qint64 pid) = 0;
  virtual QCoro::Task<ProcessResult> disableInterface(QString name) = 0;
  virtual QCoro::Task<ProcessResult> flushDestinationCache() = 0;
  // The system's own search for sing-box ("where" on Windows, PATH elsewhere).
  virtual QCoro::Task<std::optional<QString>> searchSingBox() = 0;

  ProcessRunner &runner() { return m_runner; }

  static std::unique_ptr<SystemCommands> create(ProcessRunner &runner, OsKind os = currentOs());

protected:
  ProcessRunner &m_runner;
};

class WindowsSystemCommands final : public SystemCommands {
public:
  using SystemCommands::SystemCommands;
  OsKind os() const override { return OsKind::Windows; }
  QString singBoxExecutable() const override { return QStringLiteral("sing-box.exe"); }
  QString systemName() const override { return QStringLiteral("Windows"); }
  QCoro::Task<MachineIdentity> machineIdentity() override;
  QCoro::Task<ProcessResult> killAllSingBox() override;
  QCoro::Task<ProcessResult> forceKill(qint64 pid) override;
  QCoro::Task<ProcessResult> disableInterface(QString name) override;
  QCoro::Task<ProcessResult> flushDestinationCache() override;
  QCoro::Task<std::optional<QString>> searchSingBox() override;
  // Whether a path "where" printed may be run: absolute, and not in the current directory.
  static bool isTrustedSearchResult(const QString &path, const QString &currentDir);
};

class PosixSystemCommands final : public SystemCommands {
public:
  // `machineIdFile` and `searchPath` are seams for tests.
  explicit PosixSystemCommands(ProcessRunner &runner,
                               QString machineIdFile = QStringLiteral("/etc/machine-id"),
                               std::optional<QString> searchPath = std::nullopt)
      : SystemCommands(runner), m_machineIdFile(std::move(machineIdFile)),
        m_searchPath(std::move(searchPath)) {}
  OsKind os() const override { return OsKind::Posix; }
  QString singBoxExecutable() const override { return QStringLiteral("sing-box"); }
  QString systemName() const override;
  QCoro::Task<MachineIdentity> machineIdentity() override;
  QCoro::Task<ProcessResult> killAllSingBox() override;
  QCoro::Task<ProcessResult> forceKill(qint64 pid) override;
  QCoro::Task<ProcessResult> disableInterface(QString name) override;
  QCoro::Task<ProcessResult> flushDestinationCache() override;
  QCoro::Task<std::optional<QString>> searchSingBox() override;

private:
  QString m_machineIdFile;
  std::optional<QString> m_searchPath;
};

} // namespace lirano
