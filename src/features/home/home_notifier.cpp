// Construction, start-up, disposal and the helpers the concerns share.
#include "features/home/home_notifier.h"

#include "core/api/api_client.h"
#include "core/async/wait_gate.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/vpn/vpn_engine.h"
#include "core/vpn/vpn_service.h"

namespace lirano {

// Members are initialised in the order the class declares them, not in the order of this list, so
// take care when moving fields: keyPartDeps refers to m_keyCache. It reads only entries of deps
// that are not moved from here.
HomeNotifier::HomeNotifier(HomeDeps deps, QObject *parent)
    : StateNotifier<HomeState>(HomeState{}, parent), m_api(deps.api), m_clock(deps.clock),
      m_store(deps.store), m_secure(deps.secure), m_fingerprint(deps.fingerprint),
      m_cascade(deps.cascade), m_session(std::move(deps.session)),
      m_settings(std::move(deps.settings)), m_notifications(deps.notifications),
      m_connectivityUrl(std::move(deps.connectivityUrl)),
      m_primaryEndpoint(std::move(deps.primaryEndpoint)),
      m_trafficReader(std::move(deps.trafficReader)),
      m_healthLog(deps.paths.healthLogFile(), FileLog::Stamp::MilliOptUs, deps.clock),
      m_vpn(std::make_unique<VpnService>(std::move(deps.engine), deps.tray)),
      m_initialized(std::make_unique<WaitGate>()), m_keyCache(deps.secure),
      m_regions(std::make_unique<RegionCatalogue>(
          static_cast<RegionHost &>(*this),
          RegionCatalogue::Deps{
              .api = deps.api, .clock = deps.clock, .store = deps.store, .random = m_random})),
      m_keys(std::make_unique<KeyLoader>(static_cast<KeyHost &>(*this), keyPartDeps(deps))),
      m_fallback(
          std::make_unique<FallbackMachine>(static_cast<FallbackHost &>(*this), keyPartDeps(deps))),
      m_tasks(lcVpn(), QStringLiteral("VPN")) {
  // Empty readers get defaults, so later calls need no null check. The default session has no user
  // and counts the device as bound.
  if (!m_session)
    m_session = [] { return HomeSession{}; };
  if (!m_settings)
    m_settings = [] { return HomeSettings{}; };
  if (!m_trafficReader) {
    VpnService *vpn = m_vpn.get();
    m_trafficReader = [vpn] { return vpn->getTrafficStats(); };
  }
  // One state, one tray: every path to or from `connected` moves the icon and the menu.
  QObject::connect(this, &NotifierBase::changed, this, [this] { syncTray(); });
  // Stays last: a QCoro task runs at once up to its first suspension, so everything _init uses
  // must already be in place.
  m_tasks.start(_init());
}

KeyPartDeps HomeNotifier::keyPartDeps(const HomeDeps &deps) {
  return {.api = deps.api,
          .clock = deps.clock,
          .store = deps.store,
          .secure = deps.secure,
          .fingerprint = deps.fingerprint,
          .keyCache = m_keyCache};
}

// The change signal also comes for updates that leave the connection status alone; comparing with
// m_trayOn limits tray calls to real transitions.
void HomeNotifier::syncTray() {
  const bool on = state().vpnStatus == VpnStatus::connected;
  if (on == m_trayOn)
    return;
  m_trayOn = on;
  m_vpn->updateTrayIcon(on);
}

// Without an engine object this answers true, so the checks after a start then rest on the probe
// alone. engineActive answers false in the same case; the two are not interchangeable.
bool HomeNotifier::engineRuns() const {
  const VpnEngine *engine = m_vpn->engine();
  return !engine || engine->isRunning();
}

bool HomeNotifier::isBusy() const {
  const VpnEngine *engine = m_vpn->engine();
  return m_toggling || m_phases.running(HomePhase::connecting) > 0 || m_phases.restartPlanned() ||
         (engine && engine->isStarting());
}

bool HomeNotifier::engineActive() const {
  const VpnEngine *engine = m_vpn->engine();
  return engine && engine->isActive();
}

// The status alone is not enough: the engine may still be active while the state already says
// disconnected, and then it has to be stopped as well.
QCoro::Task<> HomeNotifier::stopBeforeExit() {
  if (state().vpnStatus == VpnStatus::disconnected && !engineActive())
    co_return;
  co_await disconnect();
}

HomeNotifier::~HomeNotifier() {
  dispose();
  // The facade goes with the controller; its engine ends a sing-box still running.
}

// An open gate returns at once. The weak pointer covers a call made when the gate, which belongs
// to the controller, is already gone.
QCoro::Task<> HomeNotifier::whenInitialized() {
  QPointer<WaitGate> gate(m_initialized.get());
  if (gate && !gate->isOpen())
    co_await gate->wait();
}

QCoro::Task<> HomeNotifier::_init() {
  QPointer<HomeNotifier> self(this);
  // The tray's toggle uses the settings of the moment.
  QPointer<HomeNotifier> weak(this);
  // Registered before the first wait, so the tray's toggle is connected while the rest of start-up
  // is still going on.
  m_vpn->setTrayToggleCallback([weak] {
    if (weak)
      weak->toggleFromSettings();
  });
  co_await m_fallback->restore();
  if (!self)
    co_return;

  // These resets come after restore(), so start-up goes on with the fallback flag off whatever
  // restore() left in the state.
  m_store.setBool(keys::nativeFallbackActive, false);
  m_store.remove(keys::fallbackConnectionKey);
  update({.isOnFallback = false});

  _checkCurrentVpnStatus();
  co_await m_regions->loadCachedThenFetch();
  if (self)
    m_initialized->open(true);
}

// May run twice, once by an explicit call and again from the destructor; the flag makes the second
// call do nothing.
void HomeNotifier::dispose() {
  if (m_disposed)
    return;
  m_disposed = true;
  _stopStatsTimer();
  QObject::disconnect(m_statusSubscription);
  m_statusSubscription = {};
}

// ---- intents ----

QCoro::Task<> HomeNotifier::persistFallbackState() {
  return m_fallback->persistFallbackState();
}

QCoro::Task<> HomeNotifier::toggleWithSettings() {
  co_await toggle(m_settings().routingOptions);
}

void HomeNotifier::toggleFromSettings() {
  m_tasks.start(toggleWithSettings());
}

void HomeNotifier::requestRegion(const QString &code) {
  // The text is a by-value parameter, so the coroutine keeps its own copy after the caller's
  // reference ends. The controller is passed in as well because captures would vanish with the
  // local lambda.
  auto run = [](HomeNotifier *self, QString c) -> QCoro::Task<> { co_await self->selectRegion(c); };
  m_tasks.start(run(this, code));
}

QCoro::Task<> HomeNotifier::loadExistingKey() {
  return m_keys->loadExistingKey();
}

QCoro::Task<> HomeNotifier::loadRegions() {
  return m_regions->load();
}

void HomeNotifier::reloadKey() {
  m_tasks.start(loadExistingKey());
}

void HomeNotifier::reloadRegions() {
  m_tasks.start(loadRegions());
}

// ---- logs ----

void HomeNotifier::_vpnLog(const QString &message) const {
  m_healthLog.write(message);
}

// ---- shared helpers ----

bool HomeNotifier::keyUsable() const {
  return state().currentKey && !state().currentKey->connectionKey.isEmpty();
}

// Without a signed-in user the answer is false, so callers must check for a missing user
// separately.
bool HomeNotifier::subscriptionExpired(const HomeSession &session) const {
  return session.user && !session.user->isSubscriptionActive(m_clock);
}

QCoro::Task<> HomeNotifier::stopEngine() {
  return m_vpn->stop();
}

// An empty result means success; otherwise it carries the failure text. Callers must test it, as a
// failed launch does not arrive as an exception from here.
QCoro::Task<std::optional<QString>> HomeNotifier::startEngine(QString link) {
  // The engine reports a failed launch only as an "error:" event; catch it for this start.
  auto failure = std::make_shared<std::optional<QString>>();
  VpnService *vpn = m_vpn.get();
  // Connected before the start so that an early event is not missed. The first error wins, and
  // mid(6) cuts the prefix: "error:timeout" becomes "timeout".
  const auto watch =
      QObject::connect(vpn, &VpnService::statusEvent, vpn, [failure](const QString &event) {
        if (!*failure && event.startsWith(QLatin1String("error:")))
          *failure = event.mid(6);
      });
  QPointer<VpnService> alive(vpn);
  QPointer<HomeNotifier> self(this);
  co_await vpn->start(link);
  // The link is remembered only when the engine is seen running, so a failed start leaves the
  // previous value.
  if (self && alive && vpn->engine() && vpn->engine()->isRunning())
    m_startedLink = link;
  if (!alive)
    co_return std::optional<QString>(QStringLiteral("sing-box was stopped before it started"));
  // Without this, each start would leave another listener on the service.
  QObject::disconnect(watch);
  // A stop that came while it started ends the start without an event: nothing runs.
  if (!*failure && vpn->engine() && !vpn->engine()->isRunning())
    *failure = QStringLiteral("sing-box was stopped before it started");
  co_return std::optional<QString>(*failure);
}

// The pause begins before the start and is awaited after it, so the longer of the two decides:
// with a pause of 2 s, a start of 0.5 s returns after 2 s and one of 3 s after 3 s.
QCoro::Task<std::optional<QString>> HomeNotifier::startPaced(QString link) {
  auto pacing = m_clock.sleep(kConnectPacing);
  auto failure = co_await startEngine(std::move(link));
  co_await std::move(pacing);
  co_return failure;
}

} // namespace lirano
