#pragma once

#include "core/platform/os.h"
#include "core/platform/process_runner.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace lirano {

// The argument the program gets when the system starts it at login.
inline constexpr char kAutostartArgument[] = "--autostart";

// Starting the program with the user's session: the per-user Run key on Windows (through the
// command runner, so the argument lists are testable), an XDG autostart entry elsewhere.
class Autostart {
public:
  virtual ~Autostart() = default;
  // Whether the entry exists; absent when that could not be found out.
  virtual QCoro::Task<std::optional<bool>> isEnabled() = 0;
  // Creates or removes the entry; false when that failed.
  virtual QCoro::Task<bool> setEnabled(bool on) = 0;

  // `executable` is the program to start (with kAutostartArgument).
  static std::unique_ptr<Autostart> create(ProcessRunner &runner, QString executable,
                                           OsKind os = currentOs());
};

class WindowsAutostart final : public Autostart {
public:
  // The value under the Run key; the installer's uninstaller removes the same name.
  static constexpr char kValueName[] = "LiranoVPN";
  static constexpr char kRunKey[] = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

  WindowsAutostart(ProcessRunner &runner, QString executable)
      : m_runner(runner), m_executable(std::move(executable)) {}
  QCoro::Task<std::optional<bool>> isEnabled() override;
  QCoro::Task<bool> setEnabled(bool on) override;
  // The value's data: the quoted program path and the argument.
  QString command() const;

private:
  ProcessRunner &m_runner;
  QString m_executable;
};

class XdgAutostart final : public Autostart {
public:
  // `configHome` replaces $XDG_CONFIG_HOME (tests); the entry is <it>/autostart/lirano-vpn.desktop.
  XdgAutostart(QString executable, std::optional<QString> configHome = std::nullopt);
  QCoro::Task<std::optional<bool>> isEnabled() override;
  QCoro::Task<bool> setEnabled(bool on) override;
  QString entryFile() const { return m_entryFile; }
  // The desktop entry's text.
  QString entryText() const;

private:
  QString m_executable;
  QString m_entryFile;
};

// The Exec value of a desktop entry for one argument: quoted when it needs to be, with the
// characters that desktop entries reserve escaped.
QString desktopExecArgument(const QString &argument);

} // namespace lirano
