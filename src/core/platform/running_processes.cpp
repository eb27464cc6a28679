/*
 * Collects the file names of running processes, either from the CSV that tasklist prints on
 * Windows or by walking a proc directory elsewhere. Both sources pass their raw names through
 * tidyProcessNames, so callers get the same order and no exact duplicates from either. A source
 * that cannot be run or read gives an empty list, not an error.
 */
#include "core/platform/running_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace lirano {

std::unique_ptr<RunningProcessSource> RunningProcessSource::create(ProcessRunner &runner,
                                                                   OsKind os) {
  if (os == OsKind::Windows)
    return std::make_unique<WindowsRunningProcesses>(runner);
  return std::make_unique<PosixRunningProcesses>();
}

QStringList tidyProcessNames(QStringList names) {
  names.removeAll(QString());
  // The exact comparison settles names that differ only in case, which puts identical strings side
  // by side as std::unique needs: "a", "A", "a" sorts to "A", "a", "a" and loses one "a".
  std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// ---- Windows ----

QStringList WindowsRunningProcesses::parseTaskList(const QString &csv) {
  // "chrome.exe","1234","Console","1","123 456 K": the name is quoted and holds no quote.
  QStringList names;
  for (const QString &raw : csv.split(u'\n', Qt::SkipEmptyParts)) {
    const QString line = raw.trimmed();
    if (!line.startsWith(u'"'))
      continue; // "INFO: No tasks are running ..." and the like
    // Starting at 1 skips the opening quote: for "chrome.exe","1234" the closing one is at 11, and
    // mid(1, 10) is chrome.exe. An empty name (1) or a missing quote (-1) drops the line.
    const qsizetype end = line.indexOf(u'"', 1);
    if (end > 1)
      names << line.mid(1, end - 1);
  }
  return names;
}

QCoro::Task<QStringList> WindowsRunningProcesses::names() {
  const QStringList args{QStringLiteral("/FO"), QStringLiteral("CSV"), QStringLiteral("/NH")};
  const ProcessResult r = co_await m_runner.run(QStringLiteral("tasklist"), args, Millis(15000));
  if (!r.started || r.exitCode != 0)
    co_return QStringList{};
  co_return tidyProcessNames(parseTaskList(consoleText(r.stdOut)));
}

// ---- POSIX ----

QStringList PosixRunningProcesses::read() const {
  QStringList names;
  const QDir proc(m_procDir);
  const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString &entry : entries) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric)
      continue;
    QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
    if (!cmdline.open(QIODevice::ReadOnly))
      continue; // gone meanwhile
    // Arguments are separated by NUL bytes, so the program ends at the first one; without any, the
    // whole block read counts as the program.
    const QByteArray args = cmdline.read(4096);
    const qsizetype end = args.indexOf('\0');
    const QByteArray program = end < 0 ? args : args.left(end);
    if (program.isEmpty())
      continue;
    // A program may rewrite its command line ("sshd: user@pts/0"): keep the first word of one
    // that is not a path.
    QString first = QString::fromLocal8Bit(program);
    // A real path keeps its spaces: "/opt/My App/run" must give "run", while cutting at the space
    // would give "My".
    if (!first.startsWith(u'/'))
      first = first.section(u' ', 0, 0);
    names << QFileInfo(first).fileName();
  }
  return tidyProcessNames(names);
}

// Awaits nothing, so the whole scan runs on the calling thread without yielding to the event loop.
QCoro::Task<QStringList> PosixRunningProcesses::names() {
  co_return read();
}

} // namespace lirano
