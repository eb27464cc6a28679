#include "features/desktop/app_prefs_notifier.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/platform/autostart.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "features/desktop/desktop_keys.h"

#include <QPointer>

namespace lirano {

AppPrefsSnapshot AppPrefsSnapshot::of(const AppPrefsState &s) {
  AppPrefsSnapshot out;
  out.launchAtLogin = s.launchAtLogin;
  out.autostartBusy = s.autostartBusy;
  out.autostartSupported = s.autostartSupported;
  out.startMinimized = s.startMinimized;
  out.connectOnStart = s.connectOnStart;
  out.message = s.message;
  return out;
}

AppPrefsNotifier::AppPrefsNotifier(PreferenceStore &store, Autostart *autostart, QObject *parent)
    : StateNotifier<AppPrefsState>(AppPrefsState{}, parent), m_store(store),
      m_autostart(autostart) {
  AppPrefsState s;
  s.autostartSupported = autostart != nullptr;
  s.startMinimized = store.getBool(keys::startMinimized).value_or(false);
  s.connectOnStart = store.getBool(keys::connectOnStart).value_or(false);
  setState(s);
}

QCoro::Task<> AppPrefsNotifier::refreshAutostart() {
  if (!m_autostart)
    co_return;
  QPointer<AppPrefsNotifier> self(this);
  const quint64 change = m_autostartChange;
  const std::optional<bool> enabled = co_await m_autostart->isEnabled();
  // A change asked for meanwhile knows better.
  if (!self || change != m_autostartChange || !enabled)
    co_return;
  AppPrefsState s = state();
  s.launchAtLogin = *enabled;
  setState(s);
}

QCoro::Task<> AppPrefsNotifier::setLaunchAtLogin(bool on) {
  if (!m_autostart)
    co_return;
  QPointer<AppPrefsNotifier> self(this);
  const quint64 change = ++m_autostartChange;
  const bool before = state().launchAtLogin;
  AppPrefsState s = state();
  s.launchAtLogin = on;
  s.autostartBusy = true;
  s.message.clear();
  setState(s);
  bool done = false;
  try {
    done = co_await m_autostart->setEnabled(on);
  } catch (...) {
    logCaught(FailureLog{&lcSettings, QStringLiteral("SETTINGS")},
              "changing the start with the system");
  }
  if (!self || change != m_autostartChange)
    co_return;
  s = state();
  s.autostartBusy = false;
  if (!done) {
    qCWarning(lcStartup).noquote() << "STARTUP: changing the autostart entry failed";
    s.launchAtLogin = before;
    s.message = autostartFailed;
  }
  setState(s);
}

void AppPrefsNotifier::setStartMinimized(bool on) {
  AppPrefsState s = state();
  s.startMinimized = on;
  s.message.clear();
  setState(s);
  m_store.setBool(keys::startMinimized, on);
}

void AppPrefsNotifier::setConnectOnStart(bool on) {
  AppPrefsState s = state();
  s.connectOnStart = on;
  s.message.clear();
  setState(s);
  m_store.setBool(keys::connectOnStart, on);
}

void AppPrefsNotifier::clearMessage() {
  if (state().message.isEmpty())
    return;
  AppPrefsState s = state();
  s.message.clear();
  setState(s);
}

} // namespace lirano
