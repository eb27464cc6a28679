/*
 * Gives the home screen one source over several controllers: reads come from their current state
 * and intents are passed on to them. Work the caller may wait for, such as loadRegions or
 * checkUpdate, is returned as a task, while the refreshes and the disconnect are started in
 * m_tasks under a label.
 */
#include "home_source_adapter.h"

#include "core/update/update_checker.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/context/app_context.h"
#include "features/home/home_notifier.h"
#include "features/notifications/notifications_notifier.h"
#include "features/notifications/support_unread_notifier.h"
#include "features/settings/settings_notifier.h"

#include <QDebug>
#include <QDesktopServices>

namespace lirano {

namespace {

// QCoro tasks start running when called, so the flag is already set when the caller gets control
// back. It is held by value: the coroutine keeps it alive even if the adapter is gone before the
// refresh ends.
QCoro::Task<> askOnce(QCoro::Task<> refresh, std::shared_ptr<bool> asking) {
  *asking = true;
  try {
    co_await std::move(refresh);
  } catch (...) {
    *asking = false;
    // The flag is cleared before the error goes on; left set, it would block every later stale
    // check of that counter.
    throw;
  }
  *asking = false;
}

} // namespace

AppHomeSource::AppHomeSource(AppContext &app, QObject *parent)
    : HomeSource(parent), m_app(app),
      m_updates(std::make_unique<UpdateChecker>(app.apiClientProvider())) {
  // One signal stands for all five, so a listener cannot tell which controller changed. Asking for
  // homeProvider here makes the connection controller if it does not exist yet.
  for (NotifierBase *source : std::initializer_list<NotifierBase *>{
           &app.homeProvider(), &app.settingsProvider(), &app.cascadeKeysProvider(),
           &app.notificationsProvider(), &app.supportUnreadProvider()})
    connect(source, &NotifierBase::changed, this, &HomeSource::changed);
}

// Defined here because the header only forward-declares UpdateChecker, and unique_ptr needs the
// full type to delete it.
AppHomeSource::~AppHomeSource() = default;

HomeState AppHomeSource::home() const {
  return m_app.homeProvider().state();
}
bool AppHomeSource::cascadeEnabled() const {
  return m_app.settingsProvider().state().cascadeEnabled;
}
QString AppHomeSource::cascadeCountry() const {
  return m_app.settingsProvider().state().cascadeCountry;
}
CascadeState AppHomeSource::cascade() const {
  return m_app.cascadeKeysProvider().state();
}
int AppHomeSource::supportUnread() const {
  return m_app.supportUnreadProvider().count();
}
int AppHomeSource::notificationsUnread() const {
  return m_app.notificationsProvider().unreadCount();
}

void AppHomeSource::toggle() {
  m_app.homeProvider().toggleFromSettings();
}
// Hides QObject::disconnect: on this class the name ends the connection, not signal links.
void AppHomeSource::disconnect() {
  m_tasks.start(m_app.homeProvider().disconnect(), "disconnecting");
}
QCoro::Task<> AppHomeSource::loadRegions() {
  return m_app.homeProvider().loadRegions();
}
QCoro::Task<bool> AppHomeSource::selectRegion(QString code) {
  return m_app.homeProvider().selectRegion(std::move(code));
}
void AppHomeSource::loadExistingKey() {
  m_app.homeProvider().reloadKey();
}
void AppHomeSource::persistFallbackState() {
  m_tasks.start(m_app.homeProvider().persistFallbackState(), "saving the fallback state");
}
QCoro::Task<> AppHomeSource::ensureKeys(bool forceRefresh) {
  return m_app.cascadeKeysProvider().ensureKeys(forceRefresh);
}
void AppHomeSource::setCascadeCountry(const QString &code) {
  m_app.settingsProvider().setCascadeCountry(code);
}
void AppHomeSource::appLifecycle(const QString &change) {
  m_app.homeProvider().onAppLifecycle(change);
}
QCoro::Task<std::optional<UpdateInfo>> AppHomeSource::checkUpdate() {
  return m_updates->check();
}

// Each counter has its own flag, so a slow support request does not hold back the inbox.
void AppHomeSource::refreshCountsIfStale() {
  if (!*m_supportAsking)
    m_tasks.start(askOnce(m_app.supportUnreadProvider().refreshIfStale(), m_supportAsking),
                  "refreshing the support count");
  if (!*m_inboxAsking)
    m_tasks.start(askOnce(m_app.notificationsProvider().refreshIfStale(), m_inboxAsking),
                  "refreshing the inbox");
}
// Ignores m_supportAsking, so it asks even while a stale check is still running.
void AppHomeSource::refreshSupportUnread() {
  m_tasks.start(m_app.supportUnreadProvider().refresh(), "refreshing the support count");
}
void AppHomeSource::refreshInbox() {
  m_tasks.start(m_app.notificationsProvider().refresh(), "refreshing the inbox");
}

void AppHomeSource::openExternally(const QUrl &url) {
  // Only web addresses reach the browser: the address comes from the backend.
  if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
    QDesktopServices::openUrl(url);
  else
    qWarning().noquote() << "HOME: download address refused (not a web address)";
}

} // namespace lirano
