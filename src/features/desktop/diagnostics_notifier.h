#pragma once

#include "core/platform/paths.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lirano {

class Clock;
class PreferenceStore;
class SecureStorage;

struct DiagnosticsState {
  QString debugTail;  // the last lines of vpn_debug.log, scrubbed
  QString healthTail; // the last lines of vpn_health.log, scrubbed
  bool saving = false;
  std::optional<QString> savedPath; // the last report written
  std::optional<QString> message;   // the outcome of "Сохранить отчёт", shown once
};

struct DiagnosticsSnapshot {
  Q_GADGET
  Q_PROPERTY(QString debugTail MEMBER debugTail)
  Q_PROPERTY(QString healthTail MEMBER healthTail)
  Q_PROPERTY(bool saving MEMBER saving)
  Q_PROPERTY(QString savedPath MEMBER savedPath)
  Q_PROPERTY(QString message MEMBER message)
public:
  QString debugTail, healthTail;
  bool saving = false;
  QString savedPath, message;
  static DiagnosticsSnapshot of(const DiagnosticsState &s);
};

struct DiagnosticsDeps {
  Paths paths;
  PreferenceStore &store;
  SecureStorage &secure;
  Clock &clock;
  QString version;
  QString osName;
  QString outputDir; // where reports are saved (the user's documents)
  // Settings that live outside the store (start with the system), for the report.
  std::function<QList<QPair<QString, QString>>()> extraSettings;
};

// The diagnostics page: the tails of both logs and the support report.
class DiagnosticsNotifier : public StateNotifier<DiagnosticsState> {
  Q_OBJECT
public:
  static constexpr int kTailLines = 60;
  static inline const QString emptyLog = QStringLiteral("Журнал пуст.");

  explicit DiagnosticsNotifier(DiagnosticsDeps deps, QObject *parent = nullptr);

  QCoro::Task<> refresh();
  // Writes "lirano-vpn-report-<time>.zip" to the output folder; the path, or absent on failure.
  QCoro::Task<std::optional<QString>> saveReport();
  void clearMessage();

private:
  DiagnosticsDeps m_deps;
};

} // namespace lirano
