#pragma once

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace lirano {

// How the program introduces itself to the desktop's notification service.
struct NotificationIdentity {
  QString appName;
  QString appUserModelId; // Windows: groups the toasts under the app
  QString activationGuid; // Windows: the COM activator of the toasts
};

// The desktop's notification service refused or could not be reached.
class NotificationError : public std::runtime_error {
public:
  explicit NotificationError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// The platform's desktop notification service: a toast through the tray icon on Windows,
// org.freedesktop.Notifications on Linux, a recording fake in tests. Each throws
// NotificationError when the service refuses.
class DesktopNotifier {
public:
  virtual ~DesktopNotifier() = default;
  virtual QCoro::Task<> initialize(NotificationIdentity identity) = 0;
  // A notice with the id of one still on screen replaces it where the platform allows.
  virtual QCoro::Task<> show(int id, QString title, QString body) = 0;
};

} // namespace lirano
