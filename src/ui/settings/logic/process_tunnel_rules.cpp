/*
 * Stateless rules for the per-process tunnel: list functions take the current names and return a
 * new list or nothing, and leave saving to the caller. Search text passes through searchQuery
 * first, because the two matchers lower only the names they search and expect the query to be
 * lower case already. The remaining functions give the fixed texts of the screen.
 */
#include "ui/settings/logic/process_tunnel_rules.h"

#include "ui/settings/logic/predefined_apps.h"

namespace lirano::process_tunnel {

QString searchQuery(const QString &typed) {
  return typed.trimmed().toLower();
}

std::vector<int> matchPredefined(const QString &query) {
  std::vector<int> hits;
  if (query.isEmpty())
    return hits;
  const auto &apps = predefinedApps();
  // Gives positions instead of copies, so a caller must index the same predefinedApps() table.
  for (int i = 0; i < int(apps.size()); ++i)
    if (apps[i].label.toLower().contains(query) || apps[i].key.toLower().contains(query))
      hits.push_back(i);
  return hits;
}

QStringList matchRunning(const QStringList &running, const QString &query) {
  if (query.isEmpty())
    return running;
  QStringList hits;
  for (const QString &name : running)
    if (name.toLower().contains(query))
      hits << name;
  return hits;
}

// " notepad " is stored as "notepad.exe".
std::optional<QString> manualName(const QString &typed) {
  QString name = typed.trimmed();
  if (name.isEmpty())
    return std::nullopt;
  // Windows names are case-blind: "OUTLOOK.EXE" already ends in ".exe".
  if (!name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
    name += QLatin1String(".exe");
  return name;
}

AddResult addManual(const QStringList &apps, const QString &typed) {
  const std::optional<QString> name = manualName(typed);
  // Compared after the suffix is added, so typing "notepad" finds a listed "notepad.exe". The
  // default result has no list and keeps the field's text.
  if (!name || apps.contains(*name, Qt::CaseSensitive))
    return {};
  return {apps + QStringList{*name}, true};
}

// Unlike a typed name, a chosen one is stored exactly as given, without trimming or a suffix.
std::optional<QStringList> addChosen(const QStringList &apps, const QString &name) {
  if (name.isEmpty() || apps.contains(name, Qt::CaseSensitive))
    return std::nullopt;
  return apps + QStringList{name};
}

// Keeps the order of the other names; an unlisted name gives back an equal list.
QStringList removeName(const QStringList &apps, const QString &name) {
  QStringList next;
  for (const QString &a : apps)
    if (a != name)
      next << a;
  return next;
}

QString caption(SplitTunnelMode mode) {
  switch (mode) {
  case SplitTunnelMode::exclude:
    return QStringLiteral("Эти процессы НЕ будут идти через VPN:");
  case SplitTunnelMode::include:
    return QStringLiteral("ТОЛЬКО эти процессы будут идти через VPN:");
  case SplitTunnelMode::disabled:
    break;
  }
  return {};
}

QString disabledText() {
  return QStringLiteral("Все процессы идут через VPN");
}

QString emptyListText() {
  return QStringLiteral("Нет процессов");
}

QString appliedMessage() {
  return QStringLiteral("Изменения вступят в силу после переподключения VPN");
}

} // namespace lirano::process_tunnel
