#pragma once

#include "core/async/clock.h"
#include "core/async/task_scope.h"
#include "core/models/region_info.h"
#include "features/home/home_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <random>

namespace lirano {

// The connection controller as the region catalogue sees it: the state whose region list and
// choice the catalogue fills in.
class RegionHost {
public:
  virtual ~RegionHost() = default;

  virtual const HomeState &homeState() const = 0;
  virtual void applyChanges(HomeState::Changes changes) = 0;
};

class ApiClient;
class PreferenceStore;

// The regions the home screen offers: the list cached from the last run, the backend's list,
// the provisional choice while nothing is chosen, and the latency runs that order the list (and,
// for a first start, pick a reachable region at random). Reaches the connection controller only
// through RegionHost.
class RegionCatalogue : public QObject {
  Q_OBJECT
public:
  static constexpr Millis kPingLimit{3000};

  struct Deps {
    ApiClient &api;
    Clock &clock;
    PreferenceStore &store;
    std::mt19937 &random; // shared with the controller's other random choices
  };
  RegionCatalogue(RegionHost &host, Deps deps, QObject *parent = nullptr);
  ~RegionCatalogue() override;

  // Start-up: the cached list at once, then the backend's.
  QCoro::Task<> loadCachedThenFetch();
  // The backend's list; the cached one stays when it cannot be had. Starts a latency run.
  QCoro::Task<> load();
  // Measures every region at once and orders the list; with `autoSelect`, a reachable region
  // replaces the provisional first one unless a choice was made meanwhile. A newer run has the
  // last word.
  QCoro::Task<> measureLatency(QList<RegionInfo> regions, bool autoSelect);
  // A region was chosen: a latency run under way no longer picks one.
  void noteChoice() { ++m_choices; }

private:
  const HomeState &state() const { return m_host.homeState(); }
  void update(HomeState::Changes changes) { m_host.applyChanges(std::move(changes)); }

  RegionHost &m_host;
  ApiClient &m_api;
  Clock &m_clock;
  PreferenceStore &m_store;
  std::mt19937 &m_random;
  quint64 m_run = 0;     // the newest latency run
  quint64 m_choices = 0; // choices so far
  // Last: its tasks are told first that the catalogue goes.
  TaskScope m_tasks;
};

} // namespace lirano
