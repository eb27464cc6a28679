#pragma once

#include "core/async/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace lirano {

struct ProcessResult {
  bool started = false; // false: the program could not be run at all
  int exitCode = -1;
  QByteArray stdOut;
  QByteArray stdErr;
  QString error; // why it could not be run or did not finish
};

// Text a console program printed into a pipe (tasklist, where, reg). Windows' console tools write
// in the console's code page: the OEM one (866 for Russian) unless this process has a console
// set otherwise (lirano-cli sets UTF-8, and its children share that console). Elsewhere the
// locale's encoding.
QString consoleText(const QByteArray &bytes);

// A long-running child (sing-box). Output arrives chunk by chunk, as read.
class ChildProcess : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  virtual qint64 pid() const = 0;
  virtual bool isRunning() const = 0;
  // Asks the child to end the way a cooperative console program honours (SIGTERM; on Windows a
  // CTRL_BREAK to its own process group). False when the request could not be sent at all (no
  // console reaches the child): then no graceful end is coming.
  virtual bool requestStop() = 0;
  virtual void kill() = 0;

signals:
  void stdoutChunk(const QString &chunk);
  void stderrChunk(const QString &chunk);
  void finished(int exitCode, bool crashed);
};

struct SpawnSpec {
  QString program;
  QStringList arguments;
  QString workingDirectory;
};

// Starts programs directly, never through a shell.
class ProcessRunner {
public:
  virtual ~ProcessRunner() = default;
  // Runs a short command to its end (or until `timeout`, then kills it).
  virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                         Millis timeout = Millis(30000)) = 0;
  // Starts a long-running child; nullptr and `error` set when it cannot be started.
  virtual std::unique_ptr<ChildProcess> spawn(const SpawnSpec &spec, QString *error) = 0;
};

class QtProcessRunner final : public ProcessRunner {
public:
  explicit QtProcessRunner(Clock &clock = Clock::system()) : m_clock(clock) {}
  QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                 Millis timeout = Millis(30000)) override;
  std::unique_ptr<ChildProcess> spawn(const SpawnSpec &spec, QString *error) override;

private:
  Clock &m_clock;
};

// Test double: records every command and answers from a script. Spawns are passed to
// `spawnDelegate` when one is given (a real runner, so the engine runs for real while the
// system commands are only recorded).
class RecordingProcessRunner final : public ProcessRunner {
public:
  struct Call {
    QString program;
    QStringList arguments;
    QString line() const { return (QStringList{program} + arguments).join(u' '); }
  };
  std::vector<Call> calls;
  std::vector<SpawnSpec> spawns;

  // Answer for every later run of `program` (by exact name).
  void setResult(const QString &program, ProcessResult result) { m_results[program] = result; }
  void setSpawnDelegate(ProcessRunner *delegate) { m_delegate = delegate; }
  QStringList lines() const;

  QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                 Millis timeout = Millis(30000)) override;
  std::unique_ptr<ChildProcess> spawn(const SpawnSpec &spec, QString *error) override;

private:
  std::map<QString, ProcessResult> m_results;
  ProcessRunner *m_delegate = nullptr;
};

} // namespace lirano
