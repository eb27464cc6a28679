/*
 * Flattens a SettingsState into a plain value whose fields QML can read as properties. of() copies
 * the whole record at one moment, so a snapshot doesn't follow later changes, and writing to one
 * never reaches the settings.
 */
#pragma once

#include "features/settings/settings_state.h"

#include <QObject>

namespace lirano {

// The settings record as QML sees it (SettingsNotifier.snapshot). The mode is its stored
// integer: 0 disabled, 1 exclude, 2 include.
struct SettingsSnapshot {
  Q_GADGET
  Q_PROPERTY(bool bypassRussianDomains MEMBER bypassRussianDomains)
  Q_PROPERTY(QStringList customBypassDomains MEMBER customBypassDomains)
  Q_PROPERTY(QStringList blockedDomains MEMBER blockedDomains)
  Q_PROPERTY(bool autoFallback MEMBER autoFallback)
  Q_PROPERTY(bool adBlocking MEMBER adBlocking)
  Q_PROPERTY(bool strictRoute MEMBER strictRoute)
  Q_PROPERTY(int processTunnelMode MEMBER processTunnelMode)
  Q_PROPERTY(QStringList processTunnelApps MEMBER processTunnelApps)
  Q_PROPERTY(bool cascadeEnabled MEMBER cascadeEnabled)
  Q_PROPERTY(QString cascadeCountry MEMBER cascadeCountry)
public:
  // These defaults apply only to a snapshot made without of(), which sets all the fields.
  bool bypassRussianDomains = true;
  QStringList customBypassDomains;
  QStringList blockedDomains;
  bool autoFallback = true;
  bool adBlocking = false;
  bool strictRoute = false;
  int processTunnelMode = 0;
  QStringList processTunnelApps;
  bool cascadeEnabled = true;
  QString cascadeCountry;

  static SettingsSnapshot of(const SettingsState &s) {
    // Filled by position, so the order must match the field declarations above. Two neighbouring
    // bools swapped here would still compile and show each other's value.
    return {s.bypassRussianDomains,
            s.customBypassDomains,
            s.blockedDomains,
            s.autoFallback,
            s.adBlocking,
            s.strictRoute,
            toInt(s.processTunnelMode),
            s.processTunnelApps,
            s.cascadeEnabled,
            s.cascadeCountry};
  }
};

} // namespace lirano
