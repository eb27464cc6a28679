#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace lirano {

class ApiClient;
class Clock;
class NotificationsNotifier;
class PreferenceStore;
class SupportUnreadNotifier;

// What the support chat, the administrators' chat list and the notice screen work with.
struct MessagingDeps {
  ApiClient &api;
  PreferenceStore &store;
  Clock &clock;
  NotificationsNotifier &inbox;
  SupportUnreadNotifier &supportUnread;
  QString supportBot;      // the support bot's Telegram name
  QString telegramWebHost; // where Telegram links open
  // Hands a web link from a message to the browser.
  std::function<bool(const QUrl &)> openLink;
};

} // namespace lirano
