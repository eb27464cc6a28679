#include "features/desktop/diagnostics_notifier.h"

#include "core/async/clock.h"
#include "core/logging/log.h"
#include "features/desktop/diagnostics_report.h"

#include <QDir>
#include <QPointer>
#include <QSaveFile>

namespace lirano {

DiagnosticsSnapshot DiagnosticsSnapshot::of(const DiagnosticsState &s) {
  DiagnosticsSnapshot out;
  out.debugTail = s.debugTail;
  out.healthTail = s.healthTail;
  out.saving = s.saving;
  out.savedPath = s.savedPath.value_or(QString());
  out.message = s.message.value_or(QString());
  return out;
}

DiagnosticsNotifier::DiagnosticsNotifier(DiagnosticsDeps deps, QObject *parent)
    : StateNotifier<DiagnosticsState>(DiagnosticsState{}, parent), m_deps(std::move(deps)) {}

QCoro::Task<> DiagnosticsNotifier::refresh() {
  QPointer<DiagnosticsNotifier> self(this);
  const QStringList secrets = co_await diagnostics::knownSecrets(m_deps.secure, m_deps.store);
  if (!self)
    co_return;
  DiagnosticsState s = state();
  s.debugTail = diagnostics::tailOfFile(m_deps.paths.debugLogFile(), kTailLines, secrets);
  s.healthTail = diagnostics::tailOfFile(m_deps.paths.healthLogFile(), kTailLines, secrets);
  if (s.debugTail.isEmpty())
    s.debugTail = emptyLog;
  if (s.healthTail.isEmpty())
    s.healthTail = emptyLog;
  setState(s);
}

QCoro::Task<std::optional<QString>> DiagnosticsNotifier::saveReport() {
  if (state().saving)
    co_return std::nullopt;
  QPointer<DiagnosticsNotifier> self(this);
  DiagnosticsState s = state();
  s.saving = true;
  s.message.reset();
  setState(s);

  const QStringList secrets = co_await diagnostics::knownSecrets(m_deps.secure, m_deps.store);
  if (!self)
    co_return std::nullopt;
  const QDateTime now = m_deps.clock.now();
  const DiagnosticsReport report = diagnostics::collectReport(
      m_deps.paths, m_deps.store, secrets, m_deps.version, m_deps.osName, now,
      m_deps.extraSettings ? m_deps.extraSettings() : QList<QPair<QString, QString>>{});
  const QString file = QDir(m_deps.outputDir)
                           .filePath(QStringLiteral("lirano-vpn-report-%1.zip")
                                         .arg(now.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  bool written = false;
  if (QDir().mkpath(m_deps.outputDir)) {
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
      out.write(report.toZip());
      written = out.commit();
    }
  }
  s = state();
  s.saving = false;
  if (written) {
    s.savedPath = QDir::toNativeSeparators(file);
    s.message = QStringLiteral("Отчёт сохранён: %1").arg(*s.savedPath);
  } else {
    qCWarning(lcStartup).noquote() << "DIAGNOSTICS: the report could not be written to" << file;
    s.message = QStringLiteral("Не удалось сохранить отчёт в папку %1.")
                    .arg(QDir::toNativeSeparators(m_deps.outputDir));
  }
  setState(s);
  co_return written ? std::optional<QString>(file) : std::nullopt;
}

void DiagnosticsNotifier::clearMessage() {
  if (!state().message)
    return;
  DiagnosticsState s = state();
  s.message.reset();
  setState(s);
}

} // namespace lirano
