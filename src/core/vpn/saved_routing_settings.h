#pragma once

#include "core/vpn/vpn_routing_options.h"

namespace lirano {

class PreferenceStore;

// The routing choices the settings screens saved in the preference store, with the defaults
// for absent keys (the settings controller loads them the same way).
RoutingSettings savedRoutingSettings(const PreferenceStore &store);

} // namespace lirano
