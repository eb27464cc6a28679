#pragma once

#include "features/common/state_notifier.h"
#include "features/settings/settings_state.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace lirano {

class ApiClient;
class PreferenceStore;

struct SettingsDeps {
  PreferenceStore &store;
  // A fresh short-lived client for each list download.
  std::function<std::unique_ptr<ApiClient>()> makeApiClient;
};

// The user's routing choices, persisted key by key the moment they change, and the two server
// domain lists (Russian bypass, ad blocking) cached as JSON text for the configuration builder.
class SettingsNotifier : public StateNotifier<SettingsState> {
  Q_OBJECT
public:
  // Loads the stored choices (defaults for absent keys) and starts the downloads of the lists
  // that are switched on.
  explicit SettingsNotifier(SettingsDeps deps, QObject *parent = nullptr);
  ~SettingsNotifier() override;

  // Each setter replaces the record first (watchers see it at once), then writes its key.
  Q_INVOKABLE void setBypassRussianDomains(bool on);
  Q_INVOKABLE void setAdBlocking(bool on);
  Q_INVOKABLE void setStrictRoute(bool on);
  Q_INVOKABLE void setAutoFallback(bool on);
  Q_INVOKABLE void setCascadeEnabled(bool on);
  Q_INVOKABLE void setCascadeCountry(const QString &country);
  void setProcessTunnelMode(SplitTunnelMode mode);
  Q_INVOKABLE void setProcessTunnelModeValue(int mode) {
    setProcessTunnelMode(splitTunnelModeFromInt(mode));
  }
  Q_INVOKABLE void setProcessTunnelApps(const QStringList &apps);
  // An empty or already listed domain (case-sensitive) changes and writes nothing.
  Q_INVOKABLE void addBypassDomain(const QString &domain);
  Q_INVOKABLE void addBlockedDomain(const QString &domain);
  // Writes the list even when nothing matched.
  Q_INVOKABLE void removeBypassDomain(const QString &domain);
  Q_INVOKABLE void removeBlockedDomain(const QString &domain);

  // Download a list into its cache; a failure keeps the earlier cache and is only logged.
  QCoro::Task<> refreshBypassRuDomains();
  QCoro::Task<> refreshAdblockDomains();
  // Downloads started by this controller and not finished yet.
  int downloadsInFlight() const { return m_downloads; }

private:
  struct ListKind;
  QCoro::Task<> refreshList(const ListKind &kind);
  void startDownload(QCoro::Task<> (SettingsNotifier::*refresh)());
  void load();
  void addDomain(QStringList SettingsState::*list, const QString &key, const QString &domain);
  void removeDomain(QStringList SettingsState::*list, const QString &key, const QString &domain);

  SettingsDeps m_deps;
  int m_downloads = 0;
  bool m_closing = false;
  // The clients of the downloads under way: they go (and their requests stop) with this object.
  std::vector<std::unique_ptr<ApiClient>> m_downloadClients;
};

} // namespace lirano
