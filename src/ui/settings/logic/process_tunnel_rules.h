#pragma once

#include "core/vpn/vpn_routing_options.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lirano::process_tunnel {

// The search field's text as a query: trimmed, lower case.
QString searchQuery(const QString &typed);

// Indices into predefinedApps() whose label, or else key, contains the query (both in lower
// case), in table order; none for an empty query.
std::vector<int> matchPredefined(const QString &query);

// Running process names that contain the query (lower case); all of them for an empty query.
QStringList matchRunning(const QStringList &running, const QString &query);

// A typed process name as it is stored: trimmed, ".exe" appended unless it already ends so
// (in any letter case: "OUTLOOK.EXE" stays as typed). None when nothing was typed.
std::optional<QString> manualName(const QString &typed);

// The outcome of adding a typed name: the new list when it changed, and whether the field is
// cleared (only when the name was added).
struct AddResult {
  std::optional<QStringList> apps;
  bool clearInput = false;
};
AddResult addManual(const QStringList &apps, const QString &typed);

// Tapping a chip (predefined or running) appends its name unless it is already listed (then
// nothing happens: the chip is drawn selected).
std::optional<QStringList> addChosen(const QStringList &apps, const QString &name);

// The list without every entry equal to `name`.
QStringList removeName(const QStringList &apps, const QString &name);

// The caption over the chosen processes ("" while disabled) and the text shown instead of
// the editor while disabled.
QString caption(SplitTunnelMode mode);
QString disabledText();
QString emptyListText();
QString appliedMessage();

} // namespace lirano::process_tunnel
