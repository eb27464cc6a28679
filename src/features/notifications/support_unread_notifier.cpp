/*
 * Fetches the support chat's unread count and publishes it as the notifier's state. refresh() and
 * setFromStartup() both set the count and stamp m_lastFetch, and refreshIfStale() sends a request
 * only when that stamp is too old.
 */
#include "features/notifications/support_unread_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "features/notifications/inbox_staleness.h"

#include <QPointer>

namespace lirano {

SupportUnreadNotifier::SupportUnreadNotifier(ApiClient &api, Clock &clock, QObject *parent)
    : StateNotifier<int>(0, parent), m_api(api), m_clock(clock),
      m_lastFetch(InboxStaleness::neverFetched()) {
  refresh();
}

SupportUnreadNotifier::~SupportUnreadNotifier() = default;

QCoro::Task<> SupportUnreadNotifier::refreshIfStale() {
  if (InboxStaleness::isStale(m_lastFetch, m_clock.now()))
    co_await refresh();
}

QCoro::Task<> SupportUnreadNotifier::refresh() {
  QPointer<SupportUnreadNotifier> self(this);
  ApiClient &api = m_api;
  try {
    const Json answer = co_await api.getSupportUnreadCount();
    // An answer without the field counts as zero unread and still as a successful fetch.
    const int count = int(wire::optInt(answer, "unread_count").value_or(0));
    if (!self)
      co_return;
    setState(count);
    m_lastFetch = m_clock.now();
  } catch (const std::exception &) {
    if (self)
      logCaught(api.failures(&lcNotify, "NOTIFY"), "fetching the support chat's unread count");
  }
}

void SupportUnreadNotifier::setFromStartup(int count) {
  setState(count);
  // Without this stamp the next refreshIfStale() could ask the server for a count that has just
  // been supplied.
  m_lastFetch = m_clock.now();
}

} // namespace lirano
