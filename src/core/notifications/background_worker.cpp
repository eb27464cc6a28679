/*
 * Handles work that arrives from outside the main program flow: a scheduled subscription check and
 * incoming push messages. The check reads the cached profile, turns its expiry into whole days and
 * may show a notice. A push may first drop the cached connection key, then is shown, then is put
 * into the stored list. Both paths initialise the notice service before showing anything, because
 * it refuses notices until then.
 */
#include "core/notifications/background_worker.h"

#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/util/json.h"

#include <QHash>

namespace lirano {

QCoro::Task<bool> BackgroundWorker::onBackgroundTask(QString taskName, QVariantMap inputData) {
  Q_UNUSED(inputData);
  // An unknown task name is reported as success, since false is kept for a check that failed.
  if (taskName != subscriptionCheckTask)
    co_return true;
  try {
    co_await subscriptionCheck();
  } catch (const std::exception &e) {
    qCWarning(lcNotify).noquote() << "NOTIFY: background subscription check failed:" << e.what();
    co_return false;
  }
  co_return true;
}

QCoro::Task<> BackgroundWorker::subscriptionCheck() {
  const auto cached = m_store.getString(keys::cachedUserForNotifications);
  if (!cached)
    co_return;
  const auto expiry = notices::cachedExpiry(*cached); // throws on a malformed profile
  if (!expiry)
    co_return;
  co_await m_notices.init();
  const qint64 days = notices::wholeDaysUntil(m_clock.now(), *expiry);
  // Two whole days left gives no notice. For example, 80 hours is 3 days and gives the first text,
  // 50 hours is 2 and gives none, 30 hours is 1 and gives the second.
  std::optional<Notice> notice;
  if (days == 3)
    notice = notices::subscriptionEnding();
  else if (days == 1)
    notice = notices::subscriptionEndingTomorrow();
  else if (days < 1)
    notice = notices::subscriptionExpired();
  if (notice)
    co_await m_notices.show(*notice);
}

QCoro::Task<> BackgroundWorker::onPushMessage(PushMessage message) {
  // This build has no push messaging client to initialise; the desktop notices are.
  co_await m_notices.init();
  if (message.data.value(QStringLiteral("type")) == QLatin1String("config_update")) {
    // The backend has a new connection configuration: forget the cached key so the next
    // connect fetches it.
    co_await m_secure.write(keys::cachedVpnKey, QString());
    m_store.remove(keys::mainConnectionKey);
    m_store.setBool(keys::configUpdatePending, true);
  }
  const QString title = message.notification && message.notification->title
                            ? *message.notification->title
                            : QStringLiteral("ЛираноVPN");
  const QString body =
      message.notification && message.notification->body ? *message.notification->body : QString();
  // Recording comes after showing, so a push whose notice is refused throws here and does not
  // enter the list.
  co_await m_notices.show(title, body, pushNoticeId(message, title, body));
  recordPush(title, body);
}

int BackgroundWorker::pushNoticeId(const PushMessage &message, const QString &title,
                                   const QString &body) const {
  // The clock goes into the hash so that two pushes with the same content normally get different
  // ids and do not replace each other.
  size_t seed = qHash(m_clock.epochUs());
  for (auto it = message.data.cbegin(); it != message.data.cend(); ++it)
    seed = qHashMulti(seed, it.key(), it.value());
  // The mask keeps 31 bits, so the id is never negative.
  int id = int(qHashMulti(seed, title, body) & 0x7fffffff);
  // Keep clear of the fixed notices (100..103) so a push never replaces one of them.
  if (id >= notices::subscriptionEndingId && id <= notices::vpnDisconnectedId)
    id += 1000;
  return id;
}

void BackgroundWorker::recordPush(const QString &title, const QString &body) {
  try {
    Json list = Json::array();
    if (const auto stored = m_store.getString(keys::appNotifications)) {
      auto parsed = parseJson(*stored);
      // Returning before the write keeps the stored text untouched.
      if (!parsed || !parsed->is_array())
        return; // an unreadable list is left as it is
      list = std::move(*parsed);
    }
    Json entry = Json::object();
    entry["title"] = toStd(title);
    entry["body"] = toStd(body);
    entry["timestamp"] = toStd(m_clock.now().toString(Qt::ISODateWithMs));
    entry["isRead"] = false;
    // Newest first, so the trim below drops the oldest: a full list of 50 grows to 51 and loses
    // its last entry.
    list.insert(list.begin(), std::move(entry));
    if (list.size() > size_t(maxRecordedPushes))
      list.erase(list.begin() + maxRecordedPushes, list.end());
    m_store.setServerCache(keys::appNotifications, dumpJson(list));
  } catch (const std::exception &e) {
    qCWarning(lcNotify).noquote() << "NOTIFY: push not recorded:" << e.what();
  }
}

} // namespace lirano
