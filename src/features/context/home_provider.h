#pragma once

// The connection controller's wiring in the registry: what it needs from the platform, and the
// cascade key store, session and settings seen through the controller's small reader shapes.

#include "core/platform/paths.h"
#include "features/home/home_inputs.h"

#include <QString>

#include <functional>
#include <memory>

namespace lirano {

class CascadeKeysNotifier;
class TrayChannel;
class VpnEngine;
struct AuthState;
struct SettingsState;

// Given by the shell before the home screen first asks for the controller.
struct HomePlatform {
  std::function<std::unique_ptr<VpnEngine>()> makeEngine; // empty: no engine here
  TrayChannel *tray = nullptr;
  Paths paths;
  QString connectivityUrl;
  QString primaryEndpoint;
};

std::unique_ptr<CascadeKeySource> cascadeKeySourceOf(CascadeKeysNotifier &store);
HomeSession homeSessionOf(const AuthState &auth);
HomeSettings homeSettingsOf(const SettingsState &settings);

} // namespace lirano
