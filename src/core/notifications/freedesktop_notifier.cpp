/*
 * Sends notices to the Linux desktop as D-Bus Notify calls and waits for each answer. Initialising
 * only stores the application name, which show then puts into every call, so it has to come first
 * for the name to appear.
 */
#include "core/notifications/freedesktop_notifier.h"

#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <memory>

namespace lirano {

QCoro::Task<> FreedesktopNotifier::initialize(NotificationIdentity identity) {
  // Nothing to register: the name travels with every notice. A missing notification daemon
  // shows up as a refused notice, not as a failed start.
  m_appName = identity.appName;
  co_return;
}

QCoro::Task<> FreedesktopNotifier::show(int id, QString title, QString body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    throw NotificationError(QStringLiteral("сессионная шина D-Bus недоступна"));
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // A replaced id of 0 asks for a new notice. If the server answers 7 for our id 100, the next 100
  // is sent with 7. The final -1 leaves the display time to the server.
  call << m_appName << m_serverIds.value(id, 0u) << QString() << title << body << QStringList()
       << QVariantMap() << int(-1);
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
  if (!watcher->isFinished())
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
  QDBusPendingReply<uint> reply = *watcher;
  if (reply.isError())
    throw NotificationError(reply.error().message());
  // Reached only on success, so a refused call keeps the earlier mapping.
  m_serverIds.insert(id, reply.value());
}

} // namespace lirano
