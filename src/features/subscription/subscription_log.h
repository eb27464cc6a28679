#pragma once

#include <QLoggingCategory>

// Console lines of the subscription controller and the payment flow ("SUBSCRIPTION: ...").
Q_DECLARE_LOGGING_CATEGORY(lcSubscription)
