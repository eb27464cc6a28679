/*
 * Builds the per-process screen's snapshot from three sources: the settings state, the search
 * query and the last list of running processes. Edits of the mode or the chosen names go to the
 * settings notifier and come back through its changed signal, which runs refresh(). The query and
 * the running list live here, so the methods that change them call refresh() themselves. Until
 * use() supplies the parts, the snapshot shows default settings and edits do nothing.
 */
#include "process_tunnel_model.h"

#include "core/platform/running_processes.h"
#include "features/settings/settings_notifier.h"
#include "ui/session/app_ui_context.h"
#include "ui/settings/logic/predefined_apps.h"
#include "ui/settings/logic/process_tunnel_rules.h"

#include <QPointer>
#include <QQmlEngine>

namespace lirano {

namespace pt = process_tunnel;

// Gives QML a filled snapshot, fixed texts included, before any parts are known.
ProcessTunnelModel::ProcessTunnelModel(QObject *parent) : QObject(parent) {
  refresh();
}

void ProcessTunnelModel::componentComplete() {
  // Parts already given through use() win over the engine's.
  if (!m_deps) {
    // Made from C++ (tests) there is no engine to ask.
    if (auto deps = screenDeps(this, &UiContext::settings))
      use(*deps);
  }
}

void ProcessTunnelModel::use(SettingsScreenDeps deps) {
  // The struct holds references, which rules out assignment, so it is built in place. The
  // notifiers it refers to must outlive their use here.
  m_deps.emplace(deps);
  connect(&deps.settings, &NotifierBase::changed, this, &ProcessTunnelModel::refresh);
  refresh();
}

QStringList ProcessTunnelModel::apps() const {
  return m_deps ? m_deps->settings.state().processTunnelApps : QStringList{};
}

void ProcessTunnelModel::refresh() {
  const SettingsState s = m_deps ? m_deps->settings.state() : SettingsState{};
  ProcessTunnelSnapshot n;
  n.mode = toInt(s.processTunnelMode);
  n.editing = s.processTunnelMode != SplitTunnelMode::disabled;
  n.disabledText = pt::disabledText();
  n.caption = pt::caption(s.processTunnelMode);
  n.apps = s.processTunnelApps;
  n.emptyText = s.processTunnelApps.isEmpty() ? pt::emptyListText() : QString();
  n.searching = !m_query.isEmpty();
  const auto &table = predefinedApps();
  for (int i : pt::matchPredefined(m_query)) {
    // The index comes from matchPredefined, which walks this same table, so it is in range.
    const PredefinedApp &app = table[size_t(i)];
    n.predefined << QVariantMap{
        {QStringLiteral("key"), app.key},
        {QStringLiteral("label"), app.label},
        {QStringLiteral("selected"), s.processTunnelApps.contains(app.key)}};
  }
  for (const QString &name : pt::matchRunning(m_running, m_query))
    n.running << QVariantMap{{QStringLiteral("name"), name},
                             {QStringLiteral("selected"), s.processTunnelApps.contains(name)}};
  n.runningAvailable = m_deps && m_deps->runningProcesses;
  n.runningLoading = m_runningLoading;
  // Tells two empty lists apart: with no names read at all the list is unavailable, while 40 names
  // and a query that fits none mean nothing was found. During a read neither text is set.
  if (n.running.isEmpty() && !m_runningLoading)
    n.runningEmptyText = m_running.isEmpty() ? QStringLiteral("Список процессов недоступен")
                                             : QStringLiteral("Ничего не найдено");
  // Stored before the signal, because bindings read `state` again in response to it.
  m_snapshot = n;
  emit changed();
}

void ProcessTunnelModel::setMode(int mode) {
  if (m_deps)
    m_deps->settings.setProcessTunnelMode(splitTunnelModeFromInt(mode));
}

void ProcessTunnelModel::setSearch(const QString &typed) {
  const QString query = pt::searchQuery(typed);
  // Compares the cleaned query, so going from "chrome" to "Chrome " rebuilds nothing.
  if (query == m_query)
    return;
  m_query = query;
  refresh();
}

bool ProcessTunnelModel::addManual(const QString &typed) {
  const pt::AddResult r = pt::addManual(apps(), typed);
  if (r.apps && m_deps)
    m_deps->settings.setProcessTunnelApps(*r.apps);
  return r.clearInput;
}

void ProcessTunnelModel::choose(const QString &name) {
  // An empty or already listed name yields no list, so nothing is written.
  if (const auto next = pt::addChosen(apps(), name); next && m_deps)
    m_deps->settings.setProcessTunnelApps(*next);
}

void ProcessTunnelModel::remove(const QString &name) {
  if (m_deps)
    m_deps->settings.setProcessTunnelApps(pt::removeName(apps(), name));
}

void ProcessTunnelModel::refreshRunning() {
  if (!m_deps || !m_deps->runningProcesses)
    return;
  // Numbers each read. If read 2 starts before read 1 ends, the result of read 1 no longer matches
  // the counter and is dropped, and the loading flag stays set until read 2 delivers.
  const int read = ++m_runningRead;
  m_runningLoading = true;
  // Shows the loading state at once; the names from the previous read stay visible meanwhile.
  refresh();
  QCoro::connect(m_deps->runningProcesses->names(), this, [this, read](QStringList names) {
    if (read != m_runningRead)
      return;
    m_running = std::move(names);
    m_runningLoading = false;
    refresh();
  });
}

QString ProcessTunnelModel::appliedMessage() const {
  return pt::appliedMessage();
}

} // namespace lirano
