#pragma once

// The tests' way to the private steps of the classes that befriend TestProbe: one place, so a
// step that is renamed or removed breaks here and nowhere else.

#include "core/api/domain_manager.h"
#include "core/notifications/subscription_reminder.h"
#include "core/update/update_checker.h"
#include "core/util/test_probe.h"
#include "features/devices/device_setup_controller.h"
#include "features/home/home_notifier.h"
#include "features/subscription/profile_notifier.h"

namespace lirano {

template <> struct TestProbe<DomainManager> {
  static QCoro::Task<bool> ping(DomainManager &d, QString endpoint) {
    return d._ping(std::move(endpoint));
  }
};

template <> struct TestProbe<SubscriptionReminder> {
  static QCoro::Task<> checkSubscriptionWindows(SubscriptionReminder &r) {
    return r._checkSubscriptionWindows();
  }
};

template <> struct TestProbe<UpdateChecker> {
  static int compareVersions(const QString &a, const QString &b) {
    return UpdateChecker::_compareVersions(a, b);
  }
};

template <> struct TestProbe<DeviceSetupController> {
  static QCoro::Task<> loadDeviceInfo(DeviceSetupController &c) { return c._loadDeviceInfo(); }
  static QCoro::Task<> loadBoundDevices(DeviceSetupController &c) { return c._loadBoundDevices(); }
  static QCoro::Task<> bindDevice(DeviceSetupController &c, QString name, QString type) {
    return c._bindDevice(std::move(name), std::move(type));
  }
  static QCoro::Task<> unbindDevice(DeviceSetupController &c, QString deviceId) {
    return c._unbindDevice(std::move(deviceId));
  }
};

// The connection controller's inner state: its phase, its timers and flags, its fallback
// machine; and a latency run started by itself, so a choice can be made while it runs.
template <> struct TestProbe<HomeNotifier> {
  HomeNotifier &home;

  HomePhase phase() const { return home.m_phases.current(); }
  // A connect, a planned restart or an engine start is under way.
  bool isBusy() const { return home.isBusy(); }
  bool userDisconnected() const { return home.m_userDisconnected; }
  bool statsTimerActive() const { return home.statsTimerActive(); }
  bool detectorsPaused() const { return home.m_detectorsPaused; }
  bool isSubscribed() const { return bool(home.m_statusSubscription); }
  const FallbackMachine &fallback() const { return *home.m_fallback; }
  // Seeds the random choices (region auto-choice, relay order) for repeatable tests.
  void seedRandom(quint32 seed) const { home.m_random.seed(seed); }
  QCoro::Task<> measurePings(QList<RegionInfo> regions, bool autoSelect) const {
    return home.m_regions->measureLatency(std::move(regions), autoSelect);
  }
};

template <> struct TestProbe<ProfileNotifier> {
  static QString referralCacheKey(const ProfileNotifier &p) { return p._referralCacheKey(); }
};

} // namespace lirano
