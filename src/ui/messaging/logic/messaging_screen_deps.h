#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace lirano {

class AdminChatsNotifier;
class Clock;
class NotificationsNotifier;
class SupportChatNotifier;
class SupportUnreadNotifier;

// What the support chat, the administrators' chat list and the notice screen work with.
// The screens reach the backend only through the controllers made here.
struct MessagingScreenDeps {
  Clock &clock;
  NotificationsNotifier &inbox;
  SupportUnreadNotifier &supportUnread;
  QString supportBot;      // the support bot's Telegram name
  QString telegramWebHost; // where Telegram links open
  QString uploadEndpoint;  // where the chat's images are kept
  // A conversation's controller, made for each chat screen: the user's own chat, or in
  // administrator mode the conversation with that user.
  std::function<std::unique_ptr<SupportChatNotifier>(std::optional<qint64> chatUserId)> supportChat;
  // The administrators' list of conversations, made for each list screen.
  std::function<std::unique_ptr<AdminChatsNotifier>()> adminChats;
  // Hands a web link from a message to the browser.
  std::function<bool(const QUrl &)> openLink;
};

} // namespace lirano
