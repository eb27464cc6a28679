#include "features/auth/auth_status.h"
