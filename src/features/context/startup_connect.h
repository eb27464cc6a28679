#pragma once

#include "features/auth/auth_state.h"

#include <QCoroTask>

#include <functional>

namespace lirano {

class AppContext;
class HomeNotifier;
class PreferenceStore;
class SecureStorage;

// "Подключаться при запуске", given the session the start-up check ended with: connects with
// the current settings when the user asked for it, is signed in, this computer is bound and a
// key is cached. True when a connect was started.
QCoro::Task<bool> connectOnStartIfWanted(PreferenceStore &store, SecureStorage &secure,
                                         AuthState session, std::function<HomeNotifier *()> home);

// The same, once per run, after the registry's session check has ended.
QCoro::Task<bool> connectOnStartAfterSessionCheck(AppContext &app);

} // namespace lirano
