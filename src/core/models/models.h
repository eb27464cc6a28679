#pragma once

// All wire records in one include.
#include "core/models/admin_chat_item.h"
#include "core/models/auth_response.h"
#include "core/models/device.h"
#include "core/models/json_decode.h"
#include "core/models/notification_item.h"
#include "core/models/plan.h"
#include "core/models/region_info.h"
#include "core/models/startup_bundle.h"
#include "core/models/support_message.h"
#include "core/models/user.h"
#include "core/models/vpn_key.h"
