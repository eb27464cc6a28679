#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/models/vpn_key.h"
#include "features/home/home_state.h"
#include "features/home/part_deps.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace lirano {

// The connection controller as the key loader sees it: the state it reads and fills in (the
// key, the device's name, the region the key belongs to), and whether the controller still
// serves (a retry starts only then).
class KeyHost {
public:
  virtual ~KeyHost() = default;

  virtual const HomeState &homeState() const = 0;
  virtual void applyChanges(HomeState::Changes changes) = 0;
  // The controller was disposed: nothing new starts.
  virtual bool disposed() const = 0;
};

struct CachedKey;

// The device's key: looked up in the backend's device list, decoded, kept in the key cache and
// read back from it when the backend cannot be asked; loaded at start (the cached key shown at
// once, a key cached for another account dropped, a failed load retried) and fetched again for
// a connect. Reaches the connection controller only through KeyHost.
class KeyLoader : public QObject {
  Q_OBJECT
public:
  static constexpr Millis kRetryDelay{3000};

  using Deps = KeyPartDeps;
  KeyLoader(KeyHost &host, Deps deps, QObject *parent = nullptr);
  ~KeyLoader() override;

  // How a fetch for a connect ended.
  enum class Fetch { found, notBound, noAnswer, failed };

  // The key at start or after sign-in and binding; tried again later while there is none.
  QCoro::Task<> loadExistingKey();
  // The key for the chosen region, before a connect; the cached key when the backend cannot be
  // asked.
  QCoro::Task<Fetch> fetchKey();
  // The device's usable key as the backend's device list has it for `region`; none when it has
  // none or cannot be asked.
  QCoro::Task<std::optional<VpnKey>> lookUpDeviceKey(QString deviceId,
                                                     std::optional<QString> region);

private:
  struct DeviceLookup {
    QString deviceType;
    QString displayName;
    VpnKey key;
  };
  struct DeviceLookupResult {
    std::optional<DeviceLookup> device;
    bool noAnswer = false; // the backend could not be reached (no connection, time-out)
  };
  QCoro::Task<DeviceLookupResult> lookUpDevice(QString deviceId, std::optional<QString> region);

  // The steps of loadExistingKey, in order.
  QCoro::Task<qint64> dropKeyCacheOfAnotherUser();
  QCoro::Task<CachedKey> showCachedKey();
  void takeRegionFromCache(const QString &cachedRegionCode);
  QCoro::Task<QString> regionToAsk(QString deviceId);
  QCoro::Task<QString> regionOfDeviceLocation(QString deviceId);
  QCoro::Task<> takeDeviceKey(QString deviceId, QString region, qint64 currentUser);
  void retryLater();
  QCoro::Task<> activateAfterReinstall(QString region, QString deviceId);
  // Without an answer from the backend: the cached key, else "server unavailable". False when
  // the loader went away meanwhile.
  QCoro::Task<bool> takeCachedKey();

  const HomeState &state() const { return m_host.homeState(); }
  void update(HomeState::Changes changes) { m_host.applyChanges(std::move(changes)); }

  KeyHost &m_host;
  const Deps m_deps;
  // Last: its tasks are told first that the loader goes.
  TaskScope m_tasks;
};

} // namespace lirano
