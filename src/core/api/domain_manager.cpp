/*
 * Picks the backend endpoint by probing candidates one after another and keeps the choice in
 * m_current, with an optional copy in the preference store. init() makes the first choice, a
 * background check or repeating timer may revise it, and switchToNext() replaces it when a caller
 * asks. Each of these goes through _ping() and setCurrent(). The coroutines can outlive the
 * manager, so after a wait they test a QPointer before touching members.
 */
#include "core/api/domain_manager.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/storage/pref_keys.h"

#include <QPointer>

namespace lirano {

namespace {
// The manager was destroyed, or is being destroyed, while a probe was out.
bool gone(const QPointer<DomainManager> &self) {
  // The pointer test must come first: a destroyed manager cannot be asked whether it is closing.
  return !self || self->isClosing();
}
} // namespace

// The primary must stay first in m_builtIn, because primary() reads index 0. m_ownNetwork must be
// declared before m_transport, whose initialiser may fill it.
DomainManager::DomainManager(PreferenceStore &store, Clock &clock, QString primary,
                             QString fallback, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_store(store), m_clock(clock), m_builtIn{primary, fallback},
      m_transport(ownOrShared(m_ownNetwork, network), clock) {}

DomainManager::DomainManager(PreferenceStore &store, Clock &clock, const BuildSettings &settings,
                             QNetworkAccessManager *network, QObject *parent)
    : DomainManager(store, clock, settings.apiPrimary, settings.apiFallback, network, parent) {}

DomainManager::~DomainManager() {
  stopPrimaryCheck();
}

// Falls back to the primary while nothing is chosen, so callers get an endpoint even before init()
// has finished.
QString DomainManager::effectiveEndpoint() const {
  return m_current.value_or(primary());
}

// The order is the probing order. Built-ins P and F with a stored list of F, X and an empty entry
// give P, F, X.
QStringList DomainManager::candidateList() const {
  QStringList list;
  const QStringList extra = m_store.getStringList(keys::apiDomainList).value_or(QStringList());
  for (const QString &e : m_builtIn + extra)
    if (!e.isEmpty() && !list.contains(e))
      list.append(e);
  return list;
}

bool DomainManager::isPrimaryCheckActive() const {
  return m_primaryCheck && m_primaryCheck->isActive();
}

// Compares before assigning and emits last, so slots already see the new choice. With no choice
// yet, any endpoint counts as changed, even the primary that effectiveEndpoint() was already
// returning.
void DomainManager::setCurrent(const QString &endpoint, bool remember) {
  const bool changed = m_current != endpoint;
  m_current = endpoint;
  if (remember)
    m_store.setString(keys::workingApiDomain, endpoint);
  if (changed)
    emit endpointChanged(endpoint);
}

void DomainManager::stopPrimaryCheck() {
  if (m_primaryCheck) {
    m_primaryCheck->stop();
    m_primaryCheck.reset();
  }
}

// Takes the endpoint by value so that the coroutine owns it across the wait. Failures become false
// instead of reaching the caller.
QCoro::Task<bool> DomainManager::_ping(QString endpoint) {
  // Only locals after the wait: the manager may be gone by then.
  Clock &clock = m_clock;
  const qint64 started = clock.monotonicMs();
  HttpTransport::Call call;
  call.url = QUrl(endpoint + QStringLiteral("/health"));
  // Connect and receive get 3 seconds each, so the overall limit, their sum, is 6 seconds.
  call.timeouts = Timeouts{kProbeTimeout, std::nullopt, kProbeTimeout};
  call.decodeJson = false;
  // A local copy of the transport keeps the exchange independent of the manager's member.
  HttpTransport transport = m_transport;
  try {
    const ApiResponse response = co_await transport.perform(std::move(call));
    qCInfo(lcDomain).noquote() << QStringLiteral("DOMAIN: ping %1 → %2 in %3ms")
                                      .arg(endpoint)
                                      .arg(response.status)
                                      .arg(clock.monotonicMs() - started);
    // Stricter than the transport, which accepts 200-299: a 204 arrives here and still counts as
    // dead.
    co_return response.status == 200;
  } catch (const ApiFailure &failure) {
    qCInfo(lcDomain).noquote()
        << QStringLiteral("DOMAIN: ping %1 FAILED: %2").arg(endpoint, failure.message());
  } catch (const std::exception &e) {
    qCInfo(lcDomain).noquote()
        << QStringLiteral("DOMAIN: ping %1 FAILED: %2").arg(endpoint, QString::fromUtf8(e.what()));
  }
  co_return false;
}

// An absent result means either that no entry answered or that the manager went away, so callers
// check gone() themselves.
QCoro::Task<std::optional<QString>> DomainManager::_findWorking(QStringList list) {
  QPointer<DomainManager> self(this);
  for (const QString &endpoint : list) {
    const bool alive = co_await _ping(endpoint);
    if (gone(self))
      co_return std::nullopt;
    if (alive)
      co_return endpoint;
  }
  co_return std::nullopt;
}

QCoro::Task<QString> DomainManager::init() {
  QPointer<DomainManager> self(this);
  // Copied before any wait, so there is still something to return if the manager is destroyed
  // meanwhile.
  const QString primaryEndpoint = primary();
  const QString remembered = m_store.getString(keys::workingApiDomain).value_or(QString());
  if (!remembered.isEmpty()) {
    if (remembered == primaryEndpoint) {
      setCurrent(remembered, false);
      qCInfo(lcDomain).noquote()
          << QStringLiteral("DOMAIN: using cached primary: %1").arg(remembered);
      _verifyInBackground(); // started, not awaited; it owns itself until it ends
    } else {
      qCInfo(lcDomain).noquote()
          << QStringLiteral("DOMAIN: cached fallback: %1, trying primary...").arg(remembered);
      const bool alive = co_await _ping(primaryEndpoint);
      if (gone(self))
        co_return primaryEndpoint;
      if (alive) {
        setCurrent(primaryEndpoint, true);
        qCInfo(lcDomain).noquote()
            << QStringLiteral("DOMAIN: primary is back, switching to %1").arg(primaryEndpoint);
      } else {
        // Not written back, since this value was just read from the store.
        setCurrent(remembered, false);
        qCInfo(lcDomain).noquote()
            << QStringLiteral("DOMAIN: primary dead, using cached fallback: %1").arg(remembered);
        _startPrimaryCheck();
      }
    }
    co_return effectiveEndpoint();
  }

  qCInfo(lcDomain).noquote() << QStringLiteral("DOMAIN: no cache, searching...");
  QStringList candidates = candidateList();
  const std::optional<QString> found = co_await _findWorking(std::move(candidates));
  if (gone(self))
    co_return primaryEndpoint;
  if (found) {
    setCurrent(*found, true);
    // Does nothing when the endpoint found is the primary.
    _startPrimaryCheck();
  } else {
    // Nothing is stored either, so a later init() searches again while the primary serves as the
    // default.
    m_current.reset();
  }
  co_return effectiveEndpoint();
}

QCoro::Task<> DomainManager::_verifyInBackground() {
  QPointer<DomainManager> self(this);
  // A counter rather than a flag, so overlapping checks keep isVerifying() true until the last one
  // ends.
  ++m_verifying;
  try {
    const QString current = effectiveEndpoint();
    const bool alive = co_await _ping(current);
    if (!gone(self) && !alive) {
      QStringList others = candidateList();
      others.removeAll(current);
      const std::optional<QString> found = co_await _findWorking(others);
      if (!gone(self) && found)
        setCurrent(*found, true);
    }
  } catch (...) {
    logCaught(FailureLog{&lcDomain, QStringLiteral("DOMAIN")}, "checking the working endpoint");
    // A background check never disturbs start-up.
  }
  if (self) {
    --m_verifying;
    emit verificationFinished();
  }
}

void DomainManager::_startPrimaryCheck() {
  // Drops an earlier timer first, so at most one check is armed.
  stopPrimaryCheck();
  if (effectiveEndpoint() == primary())
    return;
  m_primaryCheck = m_clock.createTimer(this);
  m_primaryCheck->setSingleShot(false);
  connect(m_primaryCheck.get(), &ClockTimer::timeout, this, [this] { _tryRestorePrimary(); });
  m_primaryCheck->start(kPrimaryCheckPeriod);
}

QCoro::Task<bool> DomainManager::_tryRestorePrimary() {
  QPointer<DomainManager> self(this);
  const QString primaryEndpoint = primary();
  // Tests m_current, not effectiveEndpoint(): a primary used only by default is still probed
  // before it is recorded as the choice.
  if (m_current == primaryEndpoint)
    co_return true;
  const bool alive = co_await _ping(primaryEndpoint);
  // A failed probe leaves the timer running, so the next tick tries again.
  if (gone(self) || !alive)
    co_return false;
  setCurrent(primaryEndpoint, true);
  stopPrimaryCheck();
  qCInfo(lcDomain).noquote()
      << QStringLiteral("DOMAIN: primary recovered, switched back to %1").arg(primaryEndpoint);
  co_return true;
}

QCoro::Task<std::optional<QString>> DomainManager::switchToNext() {
  QPointer<DomainManager> self(this);
  QStringList list = candidateList();
  const std::optional<QString> before = m_current;
  if (before) {
    // The current endpoint goes last, to be probed only if the others are dead: P, F, X with P
    // current becomes F, X, P.
    list.removeAll(*before);
    list.append(*before);
  }
  const std::optional<QString> found = co_await _findWorking(list);
  if (gone(self) || !found)
    co_return std::nullopt;
  // Compared with the endpoint that failed this caller: when several requests fail together,
  // the first switch must not leave the others without the endpoint it found.
  if (found == before)
    co_return std::nullopt;
  setCurrent(*found, true);
  co_return found;
}

} // namespace lirano
