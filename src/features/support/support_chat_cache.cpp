/*
 * Turns a support conversation into JSON text for the preference store and back. Encoding extends
 * the wire form with what a restart would otherwise lose, and decoding marks local entries as
 * failed, even those stored while still sending.
 */
#include "features/support/support_chat_cache.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/models/json_decode.h"

namespace lirano {

namespace {
// The local time's own offset is kept, so a bubble shows the same hour after a restart.
std::string timeText(const QDateTime &t) {
  return t.toString(Qt::ISODateWithMs).toStdString();
}
} // namespace

QString SupportChatCache::encode(const QList<SupportMessage> &messages) {
  Json list = Json::array();
  for (const SupportMessage &m : messages) {
    Json j = m.toJson();
    j["created_at"] = timeText(m.createdAt);
    // An entry with a server id drops its picked image here, which keeps the stored text small.
    if (m.id < 0 && m.localImageData)
      j["local_image_data"] = m.localImageData->toStdString();
    list.push_back(std::move(j));
  }
  return QString::fromStdString(list.dump());
}

std::optional<QList<SupportMessage>> SupportChatCache::decode(const QString &text) {
  try {
    const Json list = Json::parse(text.toStdString());
    QList<SupportMessage> out = wire::decodeList(list, SupportMessage::fromJson, "кэш чата");
    // The image is read from the source element at the same index, so the decoded list must match
    // the JSON list one to one, in order.
    for (qsizetype i = 0; i < out.size(); ++i) {
      SupportMessage &m = out[i];
      if (m.id >= 0)
        continue;
      m.status = MessageStatus::failed;
      m.localImageData = wire::optString(list.at(size_t(i)), "local_image_data");
    }
    return out;
  } catch (const std::exception &) {
    // Unparsable text and a wrong shape both end here, and the caller then treats the cache as
    // absent.
    logCaught(FailureLog{&lcNotify, QStringLiteral("SUPPORT")}, "reading the support chat cache");
    return std::nullopt;
  }
}

} // namespace lirano
