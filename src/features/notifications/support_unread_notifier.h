#pragma once

#include "core/async/clock.h"
#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QDateTime>

namespace lirano {

class ApiClient;

// The number of unread support-chat messages for the header badge. Failures are silent.
class SupportUnreadNotifier : public StateNotifier<int> {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY changed)
public:
  // Starts the first fetch without waiting.
  SupportUnreadNotifier(ApiClient &api, Clock &clock, QObject *parent = nullptr);
  ~SupportUnreadNotifier() override;

  int count() const { return state(); }
  QDateTime lastFetch() const { return m_lastFetch; }

  QCoro::Task<> refreshIfStale();
  QCoro::Task<> refresh();
  // The start-up bundle's count; counts as a fresh fetch (no request).
  void setFromStartup(int count);

  Q_INVOKABLE void requestRefreshIfStale() { refreshIfStale(); }
  Q_INVOKABLE void requestRefresh() { refresh(); }

private:
  ApiClient &m_api;
  Clock &m_clock;
  QDateTime m_lastFetch;
};

} // namespace lirano
