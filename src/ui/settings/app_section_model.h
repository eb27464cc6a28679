/*
 * Two QML elements that each show one notifier's snapshot as `state` and offer that notifier's
 * operations as invokables. Neither does anything in classBegin: set-up waits for
 * componentComplete, which the QML engine calls after the element's initial property values are in
 * place. Each has its own task scope with its own log name.
 */
#pragma once

#include "core/async/task_scope.h"
#include "core/logging/log.h"
#include "features/desktop/app_prefs_notifier.h"
#include "features/desktop/diagnostics_notifier.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace lirano {

// The "Приложение" section's view of AppPrefsNotifier.
class AppSectionModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::AppPrefsSnapshot state READ state NOTIFY changed)
public:
  using QObject::QObject;
  AppPrefsSnapshot state() const;

  Q_INVOKABLE void setLaunchAtLogin(bool on);
  Q_INVOKABLE void setStartMinimized(bool on);
  Q_INVOKABLE void setConnectOnStart(bool on);
  Q_INVOKABLE void clearMessage();

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();

private:
  // Null until it is set and null again once the notifier is destroyed, so test it before each
  // use.
  QPointer<AppPrefsNotifier> m_prefs;
  TaskScope m_tasks{lcUi(), QStringLiteral("SETTINGS")};
};

// The diagnostics page's view of DiagnosticsNotifier.
class DiagnosticsModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::DiagnosticsSnapshot state READ state NOTIFY changed)
public:
  using QObject::QObject;
  DiagnosticsSnapshot state() const;

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void saveReport();
  Q_INVOKABLE void openFolder();
  Q_INVOKABLE void clearMessage();

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();

private:
  QPointer<DiagnosticsNotifier> m_diagnostics;
  // Members are destroyed in reverse order, so this scope goes before m_diagnostics.
  TaskScope m_tasks{lcUi(), QStringLiteral("DIAGNOSTICS")};
  // Starts empty, and calling an empty std::function throws, so test it first.
  std::function<void(const QString &)> m_openFolder;
};

} // namespace lirano
