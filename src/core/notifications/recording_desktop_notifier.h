#pragma once

#include "core/notifications/desktop_notifier.h"
#include "core/notifications/notices.h"

#include <QList>

#include <optional>

namespace lirano {

// Test double: keeps every identity and notice it is given; can be told to refuse.
class RecordingDesktopNotifier final : public DesktopNotifier {
public:
  QCoro::Task<> initialize(NotificationIdentity identity) override;
  QCoro::Task<> show(int id, QString title, QString body) override;

  std::optional<NotificationIdentity> identity;
  int initializeCalls = 0;
  QList<Notice> shown;
  bool refuseInitialize = false;
  bool refuseShow = false;
};

} // namespace lirano
