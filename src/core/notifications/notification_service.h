#pragma once

#include "core/notifications/desktop_notifier.h"
#include "core/notifications/notices.h"

namespace lirano {

// Puts short notices on the desktop through the platform's notifier. `init` comes first (start-up
// waits for it); showing before it fails.
class NotificationService {
public:
  explicit NotificationService(DesktopNotifier &notifier) : m_notifier(notifier) {}

  static NotificationIdentity identity();

  // Hands the identity to the platform once; later calls only note that it is done.
  QCoro::Task<> init();
  bool isInitialized() const { return m_initialized; }

  // Returns when the platform has taken the notice. Throws NotificationError before `init` and
  // when the platform refuses.
  QCoro::Task<> show(QString title, QString body, int id);
  QCoro::Task<> show(Notice notice) { return show(notice.title, notice.body, notice.id); }

private:
  DesktopNotifier &m_notifier;
  bool m_initialized = false;
};

} // namespace lirano
