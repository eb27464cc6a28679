#pragma once

#include "core/update/update_checker.h"
#include "features/cascade/cascade_state.h"
#include "features/home/home_state.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <optional>

namespace lirano {

// What the home screen needs of the connection controller, the settings, the cascade key store
// and the two unread counters: their records and their intents. The program adapts its
// controllers to it; UI tests drive the screen through a scripted one. The session comes from
// the screens' SessionSource.
class HomeSource : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  virtual HomeState home() const = 0;
  virtual bool cascadeEnabled() const = 0;
  virtual QString cascadeCountry() const = 0;
  virtual CascadeState cascade() const = 0;
  virtual int supportUnread() const = 0;
  virtual int notificationsUnread() const = 0;

  // Connect or disconnect with the current settings' routing options; not waited for.
  virtual void toggle() = 0;
  virtual void disconnect() = 0;
  virtual QCoro::Task<> loadRegions() = 0;
  // False when the region could not be selected.
  virtual QCoro::Task<bool> selectRegion(QString code) = 0;
  virtual void loadExistingKey() = 0;
  virtual void persistFallbackState() = 0;
  virtual QCoro::Task<> ensureKeys(bool forceRefresh) = 0;
  virtual void setCascadeCountry(const QString &code) = 0;
  // "paused", "hidden" or "resumed".
  virtual void appLifecycle(const QString &change) = 0;
  virtual QCoro::Task<std::optional<UpdateInfo>> checkUpdate() = 0;
  virtual void refreshCountsIfStale() = 0;
  virtual void refreshSupportUnread() = 0;
  virtual void refreshInbox() = 0;
  // In the browser (the update's download address).
  virtual void openExternally(const QUrl &url) = 0;

signals:
  // One of the records above was replaced.
  void changed();
};

} // namespace lirano
