/*
 * Carries out the system tasks around sing-box: identifying the machine, finding and killing the
 * program, disabling an interface and flushing the route cache. Most methods pass a fixed program
 * and argument list to the ProcessRunner and hand its result back unexamined. Identity and search
 * interpret what they get: on Windows they parse the output of reg and where, elsewhere they read
 * a file and walk the search path without starting a process.
 */
#include "core/platform/system_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace lirano {

std::optional<QString> parseRegMachineGuid(const QString &regOutput) {
  static const QRegularExpression re(QStringLiteral("MachineGuid\\s+REG_SZ\\s+(.+)"));
  const auto m = re.match(regOutput);
  if (!m.hasMatch())
    return std::nullopt;
  // Trimming removes the carriage return of a Windows line ending: "MachineGuid    REG_SZ
  // ab12\r\n" gives "ab12".
  const QString guid = m.captured(1).trimmed();
  if (guid.isEmpty())
    return std::nullopt;
  return guid;
}

std::unique_ptr<SystemCommands> SystemCommands::create(ProcessRunner &runner, OsKind os) {
  if (os == OsKind::Windows)
    return std::make_unique<WindowsSystemCommands>(runner);
  return std::make_unique<PosixSystemCommands>(runner);
}

// ---- Windows ----

QCoro::Task<MachineIdentity> WindowsSystemCommands::machineIdentity() {
  // A named list: GCC 12 rejects a braced list inside a co_await expression.
  const QStringList args{QStringLiteral("query"),
                         QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Cryptography"),
                         QStringLiteral("/v"), QStringLiteral("MachineGuid")};
  const auto r = co_await m_runner.run(QStringLiteral("reg"), args);
  MachineIdentity id;
  // The two fields are independent: when reg runs but prints no matching line, commandRan is true
  // and value stays empty. The exit code is not consulted.
  id.commandRan = r.started;
  if (r.started)
    id.value = parseRegMachineGuid(consoleText(r.stdOut));
  co_return id;
}

// Not a coroutine itself: it returns the runner's task directly. run takes its parameters by
// value, so the temporaries built here need not outlive the call. The other plain forwarding
// methods work the same way.
QCoro::Task<ProcessResult> WindowsSystemCommands::killAllSingBox() {
  return m_runner.run(
      QStringLiteral("taskkill"),
      {QStringLiteral("/IM"), QStringLiteral("sing-box.exe"), QStringLiteral("/F")});
}

QCoro::Task<ProcessResult> WindowsSystemCommands::forceKill(qint64 pid) {
  return m_runner.run(QStringLiteral("taskkill"),
                      {QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F")});
}

// The name travels as one argument with no shell in between, so a name with spaces, such as
// "Ethernet 2", needs no quoting here.
QCoro::Task<ProcessResult> WindowsSystemCommands::disableInterface(QString name) {
  return m_runner.run(QStringLiteral("netsh"),
                      {QStringLiteral("interface"), QStringLiteral("set"),
                       QStringLiteral("interface"), name, QStringLiteral("admin=disable")});
}

QCoro::Task<ProcessResult> WindowsSystemCommands::flushDestinationCache() {
  return m_runner.run(QStringLiteral("netsh"),
                      {QStringLiteral("interface"), QStringLiteral("ip"), QStringLiteral("delete"),
                       QStringLiteral("destinationcache")});
}

QCoro::Task<std::optional<QString>> WindowsSystemCommands::searchSingBox() {
  const QStringList args{QStringLiteral("sing-box")};
  const auto r = co_await m_runner.run(QStringLiteral("where"), args);
  if (!r.started || r.exitCode != 0)
    co_return std::nullopt;
  const QString out = consoleText(r.stdOut).trimmed();
  // "where" prints one match per line, and only the first is considered. If it is refused, the
  // result is nullopt even when later lines hold other matches.
  const QString first = out.section(u'\n', 0, 0).trimmed();
  if (!isTrustedSearchResult(first, QDir::currentPath()))
    co_return std::nullopt;
  co_return first;
}

// Works on the text alone and never touches the disk. With current directory "C:/Tools", the path
// "C:\Tools\sing-box.exe" is refused and "C:\Apps\sing-box.exe" is accepted; letter case makes no
// difference.
bool WindowsSystemCommands::isTrustedSearchResult(const QString &path, const QString &currentDir) {
  // "where" looks in the current directory before the search path: a find there is as unsafe
  // as a relative path. Only a full drive or network path outside it is taken. Not
  // QDir::isAbsolutePath: on Windows it takes the drive-relative "C:sing-box.exe" (relative to
  // that drive's current directory) for a full path.
  static const QRegularExpression drive(QStringLiteral(R"(^([A-Za-z]:[\\/]|\\\\)[^\r\n]+$)"));
  // Qt reports the current directory with forward slashes while "where" prints backslashes, so
  // both sides are brought to one form before they are compared.
  const QString slashed = QString(path).replace(u'\\', u'/');
#ifdef Q_OS_WIN
  const bool full = drive.match(path).hasMatch();
#else
  // Where the tests run this off Windows, a POSIX full path stands for a drive path.
  const bool full = drive.match(path).hasMatch() || path.startsWith(u'/');
#endif
  if (!full)
    return false;
  QString current = QString(currentDir).replace(u'\\', u'/');
  // A drive root ends in a slash, which the folder cut from a path lacks: "C:/" becomes "C:", the
  // same as the folder of "C:/sing-box.exe".
  while (current.endsWith(u'/'))
    current.chop(1);
  const QString folder = slashed.left(qMax(0, slashed.lastIndexOf(u'/')));
  return current.isEmpty() || folder.compare(current, Qt::CaseInsensitive) != 0;
}

// ---- POSIX ----

QString PosixSystemCommands::systemName() const {
  const QString kernel = QSysInfo::kernelType();
  if (kernel == QLatin1String("linux"))
    return QStringLiteral("Linux");
  if (kernel == QLatin1String("darwin"))
    return QStringLiteral("macOS");
  // Other kernels keep Qt's own name for them, for example "freebsd".
  return kernel.isEmpty() ? QStringLiteral("Unix") : kernel;
}

QCoro::Task<MachineIdentity> PosixSystemCommands::machineIdentity() {
  MachineIdentity id;
  QFile f(m_machineIdFile);
  if (!f.open(QIODevice::ReadOnly))
    co_return id;
  // No command runs here; the flag says that the file could be opened. A blank file therefore
  // gives true with no value, and one that cannot be opened gives false.
  id.commandRan = true;
  const QString value = QString::fromUtf8(f.readAll()).trimmed();
  if (!value.isEmpty())
    id.value = value;
  co_return id;
}

QCoro::Task<ProcessResult> PosixSystemCommands::killAllSingBox() {
  // Exact process name only: "sing-box", never a process that merely contains it.
  return m_runner.run(QStringLiteral("pkill"),
                      {QStringLiteral("-TERM"), QStringLiteral("-x"), QStringLiteral("sing-box")});
}

// KILL cannot be caught, unlike the TERM sent by killAllSingBox, so the process gets no chance to
// clean up.
QCoro::Task<ProcessResult> PosixSystemCommands::forceKill(qint64 pid) {
  return m_runner.run(QStringLiteral("kill"), {QStringLiteral("-KILL"), QString::number(pid)});
}

QCoro::Task<ProcessResult> PosixSystemCommands::disableInterface(QString name) {
  return m_runner.run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), name,
                                             QStringLiteral("down")});
}

QCoro::Task<ProcessResult> PosixSystemCommands::flushDestinationCache() {
  return m_runner.run(QStringLiteral("ip"),
                      {QStringLiteral("route"), QStringLiteral("flush"), QStringLiteral("cache")});
}

QCoro::Task<std::optional<QString>> PosixSystemCommands::searchSingBox() {
  // A given search path replaces PATH entirely, even when it is empty; then no directory is
  // searched and the result is nullopt.
  const QString path = m_searchPath.value_or(qEnvironmentVariable("PATH"));
  // A shell reads an empty PATH entry, as in "/usr/bin::/bin", as the current directory. Skipping
  // empty parts leaves it out, in line with the relative entries below.
  for (const QString &dir : path.split(u':', Qt::SkipEmptyParts)) {
    // A relative entry ("." or "bin") would resolve against the current directory.
    if (QDir::isRelativePath(dir))
      continue;
    const QFileInfo fi(QDir(dir).filePath(QStringLiteral("sing-box")));
    // The first match in path order wins. A directory of that name or a file without execute
    // permission is passed over, and the search goes on.
    if (fi.isFile() && fi.isExecutable())
      co_return fi.absoluteFilePath();
  }
  co_return std::nullopt;
}

} // namespace lirano
