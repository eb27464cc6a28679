#include "core/platform/process_runner.h"

#include <QCoroSignal>
#include <QProcess>

#include <climits>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#endif

namespace lirano {

QString consoleText(const QByteArray &bytes) {
#ifdef Q_OS_WIN
  if (bytes.isEmpty())
    return {};
  UINT codePage = GetConsoleOutputCP(); // 0 without a console of our own
  if (codePage == 0)
    codePage = GetOEMCP();
  const int size = static_cast<int>(qMin<qsizetype>(bytes.size(), INT_MAX));
  const int wide = MultiByteToWideChar(codePage, 0, bytes.constData(), size, nullptr, 0);
  if (wide <= 0)
    return QString::fromLocal8Bit(bytes);
  QString text(wide, Qt::Uninitialized);
  MultiByteToWideChar(codePage, 0, bytes.constData(), size,
                      reinterpret_cast<wchar_t *>(text.data()), wide);
  return text;
#else
  return QString::fromLocal8Bit(bytes);
#endif
}

QCoro::Task<ProcessResult> QtProcessRunner::run(QString program, QStringList arguments,
                                                Millis timeout) {
  ProcessResult result;
  QProcess proc;
  auto busy = m_clock.busy();
  proc.start(program, arguments);
  // Starting is quick (or fails at once for a missing program).
  if (!proc.waitForStarted(10000)) {
    result.error = proc.errorString();
    co_return result;
  }
  result.started = true;
  if (proc.state() != QProcess::NotRunning) {
    // A real-time safety net only: commands end on their own in milliseconds.
    const auto done = co_await qCoro(&proc, &QProcess::finished, timeout);
    if (!done && proc.state() != QProcess::NotRunning) {
      proc.kill();
      proc.waitForFinished(1000);
      result.error = QStringLiteral("timed out");
    }
  }
  result.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
  result.stdOut = proc.readAllStandardOutput();
  result.stdErr = proc.readAllStandardError();
  co_return result;
}

namespace {

class QtChildProcess final : public ChildProcess {
public:
  QtChildProcess() {
    connect(&m_proc, &QProcess::readyReadStandardOutput, this,
            [this] { emit stdoutChunk(QString::fromUtf8(m_proc.readAllStandardOutput())); });
    connect(&m_proc, &QProcess::readyReadStandardError, this,
            [this] { emit stderrChunk(QString::fromUtf8(m_proc.readAllStandardError())); });
    connect(&m_proc, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      emit finished(code, status == QProcess::CrashExit);
    });
  }
  ~QtChildProcess() override {
    // The owner stops the child before letting it go; this only prevents a stray process if it
    // did not.
    if (m_proc.state() != QProcess::NotRunning) {
      m_proc.disconnect(this);
      m_proc.kill();
      m_proc.waitForFinished(2000);
    }
  }

  bool start(const SpawnSpec &spec, QString *error) {
    m_proc.setProgram(spec.program);
    m_proc.setArguments(spec.arguments);
    if (!spec.workingDirectory.isEmpty())
      m_proc.setWorkingDirectory(spec.workingDirectory);
#ifdef Q_OS_WIN
    // Its own process group, so a CTRL_BREAK reaches it alone.
    m_proc.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_NEW_PROCESS_GROUP; });
#endif
    m_proc.start();
    if (!m_proc.waitForStarted(10000)) {
      if (error)
        *error = m_proc.errorString();
      return false;
    }
    return true;
  }

  qint64 pid() const override {
    return m_proc.processId();
  }
  bool isRunning() const override {
    return m_proc.state() != QProcess::NotRunning;
  }
  bool requestStop() override {
    if (!isRunning())
      return true;
#ifdef Q_OS_WIN
    // WM_CLOSE (QProcess::terminate) is ignored by console programs; CTRL_BREAK reaches only
    // processes on the sender's console. Run from a console, the child shares it. The GUI
    // program has none, and Qt gives the child a hidden console of its own: attach to that one
    // just for the send, with our own handling of the event switched off meanwhile.
    const auto pid = static_cast<DWORD>(m_proc.processId());
    if (GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid))
      return true;
    if (!AttachConsole(pid))
      return false;
    SetConsoleCtrlHandler(nullptr, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, pid);
    FreeConsole();
    SetConsoleCtrlHandler(nullptr, FALSE);
    return sent;
#else
    m_proc.terminate();
    return true;
#endif
  }
  void kill() override {
    m_proc.kill();
  }

private:
  QProcess m_proc;
};

} // namespace

std::unique_ptr<ChildProcess> QtProcessRunner::spawn(const SpawnSpec &spec, QString *error) {
  auto child = std::make_unique<QtChildProcess>();
  if (!child->start(spec, error))
    return nullptr;
  return child;
}

QStringList RecordingProcessRunner::lines() const {
  QStringList out;
  for (const auto &c : calls)
    out << c.line();
  return out;
}

QCoro::Task<ProcessResult> RecordingProcessRunner::run(QString program, QStringList arguments,
                                                       Millis) {
  calls.push_back({program, arguments});
  auto it = m_results.find(program);
  if (it != m_results.end())
    co_return ProcessResult(it->second); // a copy: the script answers every later call too
  ProcessResult ok;
  ok.started = true;
  ok.exitCode = 0;
  co_return ok;
}

std::unique_ptr<ChildProcess> RecordingProcessRunner::spawn(const SpawnSpec &spec, QString *error) {
  spawns.push_back(spec);
  if (m_delegate)
    return m_delegate->spawn(spec, error);
  if (error)
    *error = QStringLiteral("spawning is not scripted");
  return nullptr;
}

} // namespace lirano
