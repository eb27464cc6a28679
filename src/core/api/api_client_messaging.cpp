// Notices and the support chat.
#include "core/api/api_client.h"

namespace lirano {

QCoro::Task<Json> ApiClient::getNotifications() {
  return list(ApiRequest::get(ApiEndpoints::notifications));
}

QCoro::Task<> ApiClient::markNotificationRead(qint64 id) {
  return nothing(ApiRequest::post(ApiEndpoints::notificationRead(id)));
}

QCoro::Task<> ApiClient::markAllNotificationsRead() {
  return nothing(ApiRequest::post(ApiEndpoints::notificationsReadAll));
}

QCoro::Task<> ApiClient::deleteNotification(qint64 id) {
  return nothing(ApiRequest::del(ApiEndpoints::notification(id)));
}

QCoro::Task<Json> ApiClient::getSupportUnreadCount() {
  return object(ApiRequest::get(ApiEndpoints::supportUnreadCount));
}

QCoro::Task<Json> ApiClient::getSupportMessages() {
  return list(ApiRequest::get(ApiEndpoints::supportMessages));
}

QCoro::Task<> ApiClient::markSupportMessageRead(qint64 id) {
  return nothing(ApiRequest::post(ApiEndpoints::supportMessageRead(id)));
}

// The presence of an image picks the route. With one, the message goes through upload() and the
// text becomes its caption; without one, it is a plain JSON post to the client's base address.
QCoro::Task<Json> ApiClient::sendSupportMessage(std::optional<QString> text,
                                                std::optional<ImageAttachment> image) {
  // Uploads have their own host, so the address is put together in full here instead of leaving
  // the base address to be added later.
  if (image)
    return upload(m_uploadEndpoint + ApiEndpoints::supportSend, std::move(text), *image);
  Json body = Json::object();
  // The field is sent even without a text: an absent text becomes "". Nothing here refuses a
  // message with neither text nor image, so a caller that wants that rule has to apply it.
  body["text"] = text.value_or(QString()).toStdString();
  // Marked for a single send because a repeat after a lost answer could post the same message
  // twice.
  return object(ApiRequest::post(ApiEndpoints::supportSend, std::move(body)).sentAtMostOnce());
}

QCoro::Task<Json> ApiClient::getAdminChats() {
  return list(ApiRequest::get(ApiEndpoints::supportAdminChats));
}

QCoro::Task<Json> ApiClient::getAdminChat(qint64 userId) {
  return list(ApiRequest::get(ApiEndpoints::supportAdminChat(userId)));
}

QCoro::Task<> ApiClient::adminMarkRead(qint64 userId) {
  return nothing(ApiRequest::post(ApiEndpoints::supportAdminRead(userId)));
}

// Follows the same two routes as sendSupportMessage, with the user's id as the last path segment;
// a change to one of the two methods usually belongs in the other.
QCoro::Task<Json> ApiClient::adminReply(qint64 userId, std::optional<QString> text,
                                        std::optional<ImageAttachment> image) {
  if (image)
    return upload(m_uploadEndpoint + ApiEndpoints::supportAdminReply(userId), std::move(text),
                  *image);
  Json body = Json::object();
  body["text"] = text.value_or(QString()).toStdString();
  return object(
      ApiRequest::post(ApiEndpoints::supportAdminReply(userId), std::move(body)).sentAtMostOnce());
}

} // namespace lirano
