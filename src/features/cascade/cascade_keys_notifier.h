#pragma once

#include "core/async/clock.h"
#include "features/cascade/cascade_state.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>

#include <memory>

namespace lirano {

class ApiClient;
class DeviceFingerprint;
class Latch;
class SecureStorage;

struct CascadeDeps {
  ApiClient &api; // the registry's shared client
  SecureStorage &secure;
  DeviceFingerprint &fingerprint;
  Clock &clock;
};

// This computer's cascade relays per exit country: kept in memory and in a scrambled cache,
// fetched from the backend when missing or when asked. The backend provisions them in the
// background after binding, so an empty answer is polled for up to 90 seconds before the keys
// are created directly.
class CascadeKeysNotifier : public StateNotifier<CascadeState> {
  Q_OBJECT
public:
  // Starts loading the cache at once.
  explicit CascadeKeysNotifier(CascadeDeps deps, QObject *parent = nullptr);
  ~CascadeKeysNotifier() override;

  static constexpr int maxPolls = 30;
  static constexpr Millis pollInterval{3000};
  static QString keptPreviousError(); // the text after polling and create gave nothing

  // Makes sure a non-empty key set is present, fetching when there is none or when forced.
  // One run at a time: a caller that comes while a run is under way waits for that run (its own
  // `forceRefresh` is not looked at). Never fails: failures end in `error`.
  QCoro::Task<> ensureKeys(bool forceRefresh = false);
  // Completes when loading the cache has finished.
  QCoro::Task<> cacheLoaded();
  bool isRunning() const { return m_run != nullptr; }

  // For the screens: ensureKeys started without waiting.
  Q_INVOKABLE void requestKeys(bool forceRefresh = false);

private:
  QCoro::Task<> loadCache();
  QCoro::Task<> run(bool forceRefresh);

  CascadeDeps m_deps;
  std::shared_ptr<Latch> m_cacheLoaded;
  std::shared_ptr<Latch> m_run; // opened when the current run ends
};

} // namespace lirano
