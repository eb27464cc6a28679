#pragma once

#include "features/subscription/payment_screen.h"

#include <QUrl>

namespace lirano {

// Opens a link with the system's handler for its scheme; false when none could take it. On
// Linux a scheme without a registered handler (xdg-mime) counts as not opened, since xdg-open
// itself starts even then.
bool openWithSystem(const QUrl &url, UrlTarget target);

} // namespace lirano
