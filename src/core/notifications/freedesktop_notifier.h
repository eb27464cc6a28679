#pragma once

#include "core/notifications/desktop_notifier.h"

#include <QHash>

namespace lirano {

// Linux: org.freedesktop.Notifications on the session bus. Our notice id maps to the id the
// server gave, so showing the same id again replaces the notice on screen.
class FreedesktopNotifier final : public DesktopNotifier {
public:
  QCoro::Task<> initialize(NotificationIdentity identity) override;
  QCoro::Task<> show(int id, QString title, QString body) override;

private:
  QString m_appName;
  QHash<int, uint> m_serverIds;
};

} // namespace lirano
