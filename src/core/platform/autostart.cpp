#include "core/platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lirano {

std::unique_ptr<Autostart> Autostart::create(ProcessRunner &runner, QString executable, OsKind os) {
  if (os == OsKind::Windows)
    return std::make_unique<WindowsAutostart>(runner, QDir::toNativeSeparators(executable));
  return std::make_unique<XdgAutostart>(std::move(executable));
}

// ---- Windows: HKCU\...\Run ----

QString WindowsAutostart::command() const {
  return QStringLiteral("\"%1\" %2").arg(m_executable, QLatin1String(kAutostartArgument));
}

QCoro::Task<std::optional<bool>> WindowsAutostart::isEnabled() {
  const QStringList args{QStringLiteral("query"), QLatin1String(kRunKey), QStringLiteral("/v"),
                         QLatin1String(kValueName)};
  const ProcessResult r = co_await m_runner.run(QStringLiteral("reg"), args, Millis(10000));
  if (!r.started)
    co_return std::nullopt;
  // reg answers 1 when the value does not exist.
  co_return r.exitCode == 0;
}

QCoro::Task<bool> WindowsAutostart::setEnabled(bool on) {
  QStringList args;
  if (on)
    args = {QStringLiteral("add"), QLatin1String(kRunKey),
            QStringLiteral("/v"),  QLatin1String(kValueName),
            QStringLiteral("/t"),  QStringLiteral("REG_SZ"),
            QStringLiteral("/d"),  command(),
            QStringLiteral("/f")};
  else
    args = {QStringLiteral("delete"), QLatin1String(kRunKey), QStringLiteral("/v"),
            QLatin1String(kValueName), QStringLiteral("/f")};
  const ProcessResult r = co_await m_runner.run(QStringLiteral("reg"), args, Millis(10000));
  if (!r.started)
    co_return false;
  // Removing a value that is not there is not a failure: the entry is gone either way.
  if (!on && r.exitCode != 0) {
    const auto still = co_await isEnabled();
    co_return still == false;
  }
  co_return r.exitCode == 0;
}

// ---- XDG autostart ----

QString desktopExecArgument(const QString &argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool needsQuotes = argument.isEmpty();
  for (const QChar c : argument)
    if (reserved.contains(c))
      needsQuotes = true;
  QString out;
  for (const QChar c : argument) {
    if (c == u'%') {
      out += QStringLiteral("%%"); // a field code otherwise
      continue;
    }
    if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
      out += u'\\';
    out += c;
  }
  // The desktop file format reads "\\" in a string as one backslash: escape once more.
  out.replace(u'\\', QStringLiteral("\\\\"));
  return needsQuotes ? QStringLiteral("\"%1\"").arg(out) : out;
}

XdgAutostart::XdgAutostart(QString executable, std::optional<QString> configHome)
    : m_executable(std::move(executable)) {
  QString base = configHome.value_or(qEnvironmentVariable("XDG_CONFIG_HOME"));
  if (base.isEmpty())
    base = QDir::homePath() + QStringLiteral("/.config");
  m_entryFile = base + QStringLiteral("/autostart/lirano-vpn.desktop");
}

QString XdgAutostart::entryText() const {
  return QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=ЛираноVPN\n"
                        "Comment=VPN-клиент ЛираноVPN\n"
                        "Exec=%1 %2\n"
                        "Icon=lirano-vpn\n"
                        "Terminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n")
      .arg(desktopExecArgument(m_executable), QLatin1String(kAutostartArgument));
}

QCoro::Task<std::optional<bool>> XdgAutostart::isEnabled() {
  co_return QFileInfo::exists(m_entryFile);
}

QCoro::Task<bool> XdgAutostart::setEnabled(bool on) {
  if (!on)
    co_return !QFileInfo::exists(m_entryFile) || QFile::remove(m_entryFile);
  if (!QDir().mkpath(QFileInfo(m_entryFile).absolutePath()))
    co_return false;
  QSaveFile file(m_entryFile);
  if (!file.open(QIODevice::WriteOnly))
    co_return false;
  file.write(entryText().toUtf8());
  co_return file.commit();
}

} // namespace lirano
