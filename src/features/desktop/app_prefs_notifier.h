#pragma once

#include "features/common/state_notifier.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace lirano {

class Autostart;
class PreferenceStore;

// The "Приложение" choices: start with the system, start in the tray, connect on start.
struct AppPrefsState {
  bool launchAtLogin = false; // the system's entry exists
  bool autostartBusy = false; // the entry is being read or changed
  bool autostartSupported = true;
  bool startMinimized = false;    // "start_minimized"
  bool connectOnStart = false;    // "connect_on_start"
  std::optional<QString> message; // a failure to show once (a short message)
};

// For QML: the record as one value.
struct AppPrefsSnapshot {
  Q_GADGET
  Q_PROPERTY(bool launchAtLogin MEMBER launchAtLogin)
  Q_PROPERTY(bool autostartBusy MEMBER autostartBusy)
  Q_PROPERTY(bool autostartSupported MEMBER autostartSupported)
  Q_PROPERTY(bool startMinimized MEMBER startMinimized)
  Q_PROPERTY(bool connectOnStart MEMBER connectOnStart)
  Q_PROPERTY(QString message MEMBER message)
public:
  bool launchAtLogin = false;
  bool autostartBusy = false;
  bool autostartSupported = true;
  bool startMinimized = false;
  bool connectOnStart = false;
  QString message;
  static AppPrefsSnapshot of(const AppPrefsState &s);
};

// Holds and persists the app's own choices. Start with the system is read from and written to
// the system (Run key or autostart entry) through Autostart; the other two are preferences.
class AppPrefsNotifier : public StateNotifier<AppPrefsState> {
  Q_OBJECT
public:
  inline static const QString autostartFailed =
      QStringLiteral("Не удалось изменить автозапуск. Попробуйте ещё раз.");

  // `autostart` may be null (no way to start with the system here).
  AppPrefsNotifier(PreferenceStore &store, Autostart *autostart, QObject *parent = nullptr);

  // Reads the system's entry; the toggle follows it.
  QCoro::Task<> refreshAutostart();
  QCoro::Task<> setLaunchAtLogin(bool on);
  void setStartMinimized(bool on);
  void setConnectOnStart(bool on);
  void clearMessage();

private:
  PreferenceStore &m_store;
  Autostart *m_autostart;
  quint64 m_autostartChange = 0; // the newest change asked for
};

} // namespace lirano
