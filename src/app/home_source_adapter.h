#pragma once

#include "core/async/task_scope.h"
#include "core/logging/log.h"
#include "ui/home/logic/home_source.h"

#include <memory>

namespace lirano {

class AppContext;
class UpdateChecker;

// The registry's controllers as the home screen sees them: the connection controller, the
// settings, the cascade key store and the two unread counters.
class AppHomeSource : public HomeSource {
public:
  explicit AppHomeSource(AppContext &app, QObject *parent = nullptr);
  ~AppHomeSource() override;

  HomeState home() const override;
  bool cascadeEnabled() const override;
  QString cascadeCountry() const override;
  CascadeState cascade() const override;
  int supportUnread() const override;
  int notificationsUnread() const override;

  void toggle() override;
  void disconnect() override;
  QCoro::Task<> loadRegions() override;
  QCoro::Task<bool> selectRegion(QString code) override;
  void loadExistingKey() override;
  void persistFallbackState() override;
  QCoro::Task<> ensureKeys(bool forceRefresh) override;
  void setCascadeCountry(const QString &code) override;
  void appLifecycle(const QString &change) override;
  QCoro::Task<std::optional<UpdateInfo>> checkUpdate() override;
  void refreshCountsIfStale() override;
  void refreshSupportUnread() override;
  void refreshInbox() override;
  void openExternally(const QUrl &url) override;

private:
  AppContext &m_app;
  std::unique_ptr<UpdateChecker> m_updates;
  // A stale counter is asked once at a time, however often the screen is rebuilt meanwhile.
  std::shared_ptr<bool> m_supportAsking = std::make_shared<bool>(false);
  std::shared_ptr<bool> m_inboxAsking = std::make_shared<bool>(false);
  // The screen's intents, started without waiting.
  TaskScope m_tasks{lcUi(), QStringLiteral("HOME")};
};

} // namespace lirano
