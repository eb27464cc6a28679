#include "app_section_model.h"

#include "ui/session/app_ui_context.h"

#include <QFileInfo>
#include <QQmlEngine>

namespace lirano {

namespace {

// The saved path reaches the screen through the notifier's state, not the task's result.
QCoro::Task<> saveReportOf(QPointer<DiagnosticsNotifier> diagnostics) {
  co_await diagnostics->saveReport();
}

} // namespace

// ---- AppSectionModel ----

AppPrefsSnapshot AppSectionModel::state() const {
  return m_prefs ? AppPrefsSnapshot::of(m_prefs->state()) : AppPrefsSnapshot{};
}

void AppSectionModel::componentComplete() {
  if (auto deps = screenDeps(this, &UiContext::settings))
    m_prefs = deps->appPrefs;
  if (m_prefs) {
    connect(m_prefs, &NotifierBase::changed, this, &AppSectionModel::changed);
    m_tasks.start(m_prefs->refreshAutostart(), "reading the start with the system");
  }
  emit changed();
}

void AppSectionModel::setLaunchAtLogin(bool on) {
  if (m_prefs && !m_prefs->state().autostartBusy)
    m_tasks.start(m_prefs->setLaunchAtLogin(on), "changing the start with the system");
}
void AppSectionModel::setStartMinimized(bool on) {
  if (m_prefs)
    m_prefs->setStartMinimized(on);
}
void AppSectionModel::setConnectOnStart(bool on) {
  if (m_prefs)
    m_prefs->setConnectOnStart(on);
}
void AppSectionModel::clearMessage() {
  if (m_prefs)
    m_prefs->clearMessage();
}

// ---- DiagnosticsModel ----

DiagnosticsSnapshot DiagnosticsModel::state() const {
  return m_diagnostics ? DiagnosticsSnapshot::of(m_diagnostics->state()) : DiagnosticsSnapshot{};
}

void DiagnosticsModel::componentComplete() {
  if (auto deps = screenDeps(this, &UiContext::settings)) {
    m_diagnostics = deps->diagnostics;
    m_openFolder = deps->openFolder;
  }
  if (m_diagnostics)
    connect(m_diagnostics, &NotifierBase::changed, this, &DiagnosticsModel::changed);
  refresh();
  emit changed();
}

void DiagnosticsModel::refresh() {
  if (m_diagnostics)
    m_tasks.start(m_diagnostics->refresh(), "reading the logs");
}

void DiagnosticsModel::saveReport() {
  if (m_diagnostics && !m_diagnostics->state().saving)
    m_tasks.start(saveReportOf(m_diagnostics), "saving the report");
}

void DiagnosticsModel::openFolder() {
  if (!m_diagnostics || !m_diagnostics->state().savedPath || !m_openFolder)
    return;
  m_openFolder(QFileInfo(*m_diagnostics->state().savedPath).absolutePath());
}

void DiagnosticsModel::clearMessage() {
  if (m_diagnostics)
    m_diagnostics->clearMessage();
}

} // namespace lirano
