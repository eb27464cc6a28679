#include "features/common/state_notifier.h"
