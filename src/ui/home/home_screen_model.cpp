/*
 * Gathers the state of the home controllers and the session into one snapshot for QML and passes
 * the user's actions back to them. A change signal from either source leads to rebuild(), which
 * derives the fields through the rule functions and then emits changed(). Actions that must wait
 * run as coroutines in m_tasks, holding QPointers because the screen or the source can go away
 * meanwhile. useSources() has to supply both sources before anything is published, and opened()
 * then starts the one-time steps.
 */
#include "home_screen_model.h"

#include "ui/home/logic/home_source.h"
#include "ui/session/app_ui_context.h"
#include "ui/session/logic/session_source.h"
#include "ui/session/main_tab_index.h"

#include <QQmlEngine>

#include <algorithm>

namespace lirano {

using namespace homescreen;

namespace {

constexpr int kMessageMs = 4000;
constexpr int kRenewMessageMs = 3000;

// The code is taken by value because the coroutine can outlive its caller's argument. After the
// wait only the model is checked, since it alone is used to report a refusal.
QCoro::Task<> pickRegion(QPointer<HomeScreenModel> model, QPointer<HomeSource> home, QString code) {
  if (!home)
    co_return;
  const bool selected = co_await home->selectRegion(code);
  if (!selected && model)
    emit model->message(QStringLiteral("Сервер недоступен. Попробуйте позже."), kMessageMs);
}

QCoro::Task<> regionPicker(QPointer<HomeScreenModel> model, QPointer<HomeSource> home) {
  if (!home)
    co_return;
  // Loads only when there are no regions, then looks again below, since a load can end without
  // any.
  if (home->home().regions.isEmpty()) {
    co_await home->loadRegions();
    if (!home || !model)
      co_return;
  }
  if (home->home().regions.isEmpty())
    emit model->message(QStringLiteral("Нет доступных регионов"), kMessageMs);
  else
    emit model->regionPickerRequested();
}

QCoro::Task<> cascadePicker(QPointer<HomeScreenModel> model, QPointer<HomeSource> home) {
  if (!home)
    co_return;
  // Missing keys are requested first, but the picker opens whatever the outcome:
  // cascadePickerRows() has a built-in list to offer.
  if (!home->cascade().keys) {
    co_await home->ensureKeys(false);
    if (!model)
      co_return;
  }
  emit model->cascadePickerRequested();
}

QVariantMap mapOf(const UpdateDialog &d) {
  return {
      {QStringLiteral("title"), d.title},         {QStringLiteral("versionLine"), d.versionLine},
      {QStringLiteral("changelog"), d.changelog}, {QStringLiteral("notice"), d.notice},
      {QStringLiteral("mandatory"), d.mandatory}, {QStringLiteral("later"), d.later}};
}

} // namespace

HomeScreenModel::HomeScreenModel(QObject *parent) : QObject(parent) {}

HomeScreenModel::~HomeScreenModel() = default;

void HomeScreenModel::componentComplete() {
  // Sources given earlier through useSources() stay in place of the engine's.
  if (m_home)
    return;
  QQmlEngine *engine = qmlEngine(this);
  UiContext *ui = engine ? UiContext::of(engine) : nullptr;
  if (!ui)
    return;
  const std::optional<HomeScreenDeps> deps = screenDeps(this, &UiContext::home);
  useSources(deps ? &deps->source : nullptr, &ui->session(), ui);
}

// The old connections are cut first, so a second call neither leaves the former sources driving
// this screen nor doubles the rebuilds when the same ones are given again.
void HomeScreenModel::useSources(HomeSource *home, SessionSource *session, UiContext *ui) {
  if (m_home)
    QObject::disconnect(m_home, nullptr, this, nullptr);
  if (m_session)
    QObject::disconnect(m_session, nullptr, this, nullptr);
  m_home = home;
  m_session = session;
  m_ui = ui;
  if (m_home)
    QObject::connect(m_home, &HomeSource::changed, this, &HomeScreenModel::rebuild);
  if (m_session)
    QObject::connect(m_session, &SessionSource::changed, this, &HomeScreenModel::rebuild);
  rebuild();
}

// The pointers are handed over as arguments, and the lambdas passed in capture nothing: a
// coroutine lambda's captures live in the lambda object, which is gone once this returns, while
// its parameters are kept in the coroutine frame.
template <typename F> void HomeScreenModel::run(F step) {
  m_tasks.start(step(QPointer<HomeScreenModel>(this), m_home), "step");
}

void HomeScreenModel::rebuild() {
  if (!m_home || !m_session)
    return;
  const HomeState home = m_home->home();
  const std::optional<User> user = m_session->user();
  const QDateTime now = m_ui ? m_ui->clock().now() : QDateTime::currentDateTime();
  const HomeFacts facts = HomeFacts::of(home, user, m_session->hasDevice(), now);
  const CascadeState cascade = m_home->cascade();
  const bool cascadeOn = m_home->cascadeEnabled();
  const QString cascadeCode = m_home->cascadeCountry();

  // The counters are asked again when stale, on every change of what the screen shows.
  m_home->refreshCountsIfStale();

  HomeSnapshot s;
  s.supportIcon = supportButton(user).icon;
  s.supportCount = m_home->supportUnread();
  s.notificationsCount = m_home->notificationsUnread();

  const StatusCard card = statusCard(facts, home.stats);
  s.connected = facts.connected();
  s.statusFilled = card.filledShield;
  s.statusTitle = card.title;
  s.statusSubtitle = card.subtitle;
  s.statusPill = card.pill;
  s.statusPulsing = card.pulsing;
  s.download = home.stats.downloadFormatted();
  s.upload = home.stats.uploadFormatted();
  s.time = home.stats.timeFormatted();

  const ButtonPicture picture = buttonPicture(facts);
  s.canSource = picture.can == Can::open ? QStringLiteral("qrc:/assets/can_open.png")
                                         : QStringLiteral("qrc:/assets/can_closed.png");
  s.canWidth = picture.width;
  s.canOpacity = picture.opacity;
  s.pulsing = picture.pulsing;
  s.fading = picture.fading;
  s.spinner = picture.spinner;
  s.satellite = picture.satellite;
  const ButtonLabel label = buttonLabel(facts);
  s.label = label.text;
  s.labelTone = label.tone;
  // The same rule that tap() applies, so this is true exactly when a tap would do something, even
  // if that is only a message.
  s.tappable = tapOutcome(facts).kind != Tap::nothing;

  s.fallbackPill = home.isOnFallback;
  s.cascadeBanner = homescreen::cascadeBanner(cascadeOn, cascade);
  s.cascadeBannerText = cascadeBannerText(s.cascadeBanner);
  s.cascadeBannerAction = cascadeBannerAction(s.cascadeBanner);
  s.noDeviceBanner = !facts.bound;
  if (s.noDeviceBanner)
    s.noDeviceText = kNoDeviceBanner.toString();

  s.cascadeEnabled = cascadeOn;
  // The relay is named only during a connection; an id left in the state afterwards stays hidden.
  if (cascadeOn && facts.connected() && home.cascadeRelayId)
    s.relayBadge = home.cascadeRelayId->toUpper();
  s.deviceName = home.deviceDisplayName.value_or(QString());
  s.deviceIcon = homescreen::deviceIcon(home.deviceType);
  const RegionSelector region = regionSelector(home);
  s.regionSwitching = region.switching;
  s.regionText = region.text;
  s.regionBadge = region.badge;
  s.regionArrow = region.arrow;
  const CascadeSelector cascadeRow = cascadeSelector(facts.connected(), cascade);
  const CascadeCountryView country = cascadeCountryView(cascadeCode, cascade.keys);
  s.cascadeLoading = cascadeRow.loading;
  s.cascadeEmoji = country.emoji;
  s.cascadeLabel = country.label;
  s.cascadeArrow = cascadeRow.arrow;
  s.showDisconnect = facts.connected();

  s.errorKind = errorBox(home.errorMessage);
  s.errorText = home.errorMessage.value_or(QString());

  const AutomaticRow automatic = automaticRow(home.regions, home.selectedRegionCode);
  s.automaticSubtitle = automatic.subtitle;
  s.automaticSelected = automatic.selected;
  s.automaticEnabled = automatic.enabled;
  rebuildRegions(home.regions, home.selectedRegionCode);
  for (const CascadeCountryView &row : cascadePickerRows(cascade.keys))
    s.cascadeRows << QVariantMap{{QStringLiteral("code"), row.code},
                                 {QStringLiteral("emoji"), row.emoji},
                                 {QStringLiteral("label"), row.label},
                                 {QStringLiteral("selected"), row.code == cascadeCode}};
  // The snapshot is filled aside and replaced in one go before changed(), so the handlers read a
  // complete set of values.
  m_snapshot = std::move(s);
  emit changed();

  // The fallback flag is mirrored into storage whenever it changes.
  if (m_listening && home.isOnFallback != m_lastFallback) {
    // Recorded before the call, so a change signal raised from inside it would not store the same
    // flag twice.
    m_lastFallback = home.isOnFallback;
    m_home->persistFallbackState();
  }
}

void HomeScreenModel::rebuildRegions(const QList<RegionInfo> &regions,
                                     const std::optional<QString> &selected) {
  // Compares just the fields a row is made from. A tick of the statistics leaves them equal and
  // returns early; a ping going from unmeasured to 45 does not.
  const auto sameRow = [](const RegionInfo &a, const RegionInfo &b) {
    return a.code == b.code && a.name == b.name && a.pingMs == b.pingMs;
  };
  if (selected == m_selectedShown && regions.size() == m_regionsShown.size() &&
      std::equal(regions.cbegin(), regions.cend(), m_regionsShown.cbegin(), sameRow))
    return;
  m_regionsShown = regions;
  m_selectedShown = selected;
  QList<KeyedListModel::Row> rows;
  rows.reserve(regions.size());
  for (const RegionInfo &r : regions) {
    const Latency l = latency(r.pingMs);
    // The values follow the order of the role names given to m_regions. With no selection the
    // comparison is false for each region.
    rows << KeyedListModel::Row{
        r.code, r.name, r.code.toUpper(), selected == r.code, l.text, static_cast<int>(l.tone)};
  }
  m_regions.reset(std::move(rows));
}

void HomeScreenModel::opened() {
  if (!m_home || m_listening)
    return;
  m_home->loadExistingKey();
  // Set after the call that loads the key, with the flag read just below: a change made during
  // that call becomes the starting point and is not written back to storage.
  m_listening = true;
  m_lastFallback = m_home->home().isOnFallback;
  checkForUpdate();
  if (m_home->cascadeEnabled())
    run([](QPointer<HomeScreenModel>, QPointer<HomeSource> home) -> QCoro::Task<> {
      if (home)
        co_await home->ensureKeys(false);
    });
}

void HomeScreenModel::checkForUpdate() {
  run([](QPointer<HomeScreenModel> model, QPointer<HomeSource> home) -> QCoro::Task<> {
    if (!home)
      co_return;
    const std::optional<UpdateInfo> info = co_await home->checkUpdate();
    if (!info || !model)
      co_return;
    // Kept twice: the struct for download() and dismissUpdate(), which need the address and the
    // mandatory flag, and the map for QML, which leaves the address out. A check that finds
    // nothing keeps an earlier dialog.
    model->m_updateDialog = updateDialog(*info);
    model->m_update = mapOf(*model->m_updateDialog);
    emit model->updateChanged();
  });
}

void HomeScreenModel::windowStateChanged(bool windowShown, int applicationState) {
  if (!m_home)
    return;
  const QString change =
      lifecycleState(windowShown, static_cast<Qt::ApplicationState>(applicationState));
  // Different events can reduce to the same word, for example active and then inactive both give
  // "resumed", and such repeats are dropped.
  if (change == m_lifecycle)
    return;
  // The first report of a shown window is the normal state: nothing to resume.
  const bool first = m_lifecycle.isEmpty();
  m_lifecycle = change;
  if (!(first && change == QLatin1String("resumed")))
    m_home->appLifecycle(change);
}

// The facts are taken afresh at the moment of the tap, so the outcome fits the current state even
// if QML still shows an earlier snapshot.
void HomeScreenModel::tap() {
  if (!m_home || !m_session)
    return;
  const QDateTime now = m_ui ? m_ui->clock().now() : QDateTime::currentDateTime();
  const TapOutcome outcome =
      tapOutcome(HomeFacts::of(m_home->home(), m_session->user(), m_session->hasDevice(), now));
  if (outcome.kind == Tap::toggle)
    m_home->toggle();
  else if (outcome.kind == Tap::message)
    showMessage(outcome.message, kMessageMs);
}

void HomeScreenModel::disconnectVpn() {
  if (m_home && m_home->home().vpnStatus == VpnStatus::connected)
    m_home->disconnect();
}

void HomeScreenModel::openRegionPicker() {
  if (m_home && regionSelector(m_home->home()).opens)
    run(&regionPicker);
}

bool HomeScreenModel::chooseAutomatic() {
  if (!m_home)
    return false;
  // Picks among the regions with a measured ping. True means that the switch has been started, not
  // that it has succeeded; a failure arrives later as a message.
  const std::optional<QString> code = automaticChoice(m_home->home().regions, m_random());
  if (!code)
    return false;
  chooseRegion(*code);
  return true;
}

void HomeScreenModel::chooseRegion(const QString &code) {
  m_tasks.start(pickRegion(QPointer<HomeScreenModel>(this), m_home, code), "choosing a region");
}

void HomeScreenModel::openCascadePicker() {
  if (!m_home)
    return;
  const bool connected = m_home->home().vpnStatus == VpnStatus::connected;
  if (cascadeSelector(connected, m_home->cascade()).opens)
    run(&cascadePicker);
}

void HomeScreenModel::chooseCascadeCountry(const QString &code) {
  if (m_home)
    m_home->setCascadeCountry(code);
}

void HomeScreenModel::retryCascade() {
  run([](QPointer<HomeScreenModel>, QPointer<HomeSource> home) -> QCoro::Task<> {
    if (home)
      co_await home->ensureKeys(true);
  });
}

void HomeScreenModel::openSubscriptionTab() {
  if (m_ui && m_ui->mainTabProvider())
    m_ui->mainTabProvider()->setIndex(1);
}

void HomeScreenModel::renew() {
  showMessage(QStringLiteral("Перейдите во вкладку \"Подписка\" для продления"), kRenewMessageMs);
}

QString HomeScreenModel::supportPage() const {
  return supportButton(m_session ? m_session->user() : std::nullopt).pageUrl;
}

void HomeScreenModel::pageClosed(const QUrl &page) {
  if (!m_home)
    return;
  // The prefix covers both support screens that supportButton() can name; the notifications page
  // is tested first, so it refreshes the inbox alone.
  const QString url = page.toString();
  if (url == kNotificationsPage)
    m_home->refreshInbox();
  else if (url.startsWith(QLatin1String("qrc:/qt/qml/Lirano/Messaging/")))
    m_home->refreshSupportUnread();
}

// A mandatory update returns false and keeps its dialog, even after the address was opened. An
// empty address opens nothing, but an optional dialog still closes.
bool HomeScreenModel::download() {
  if (!m_updateDialog)
    return true;
  if (m_home && !m_updateDialog->downloadUrl.isEmpty())
    m_home->openExternally(QUrl(m_updateDialog->downloadUrl));
  if (m_updateDialog->mandatory)
    return false;
  dismissUpdate();
  return true;
}

// Refuses for a mandatory update. Otherwise the struct and the map are cleared together, since an
// empty map is what tells QML there is no update.
void HomeScreenModel::dismissUpdate() {
  if (!m_updateDialog || m_updateDialog->mandatory)
    return;
  m_updateDialog.reset();
  m_update.clear();
  emit updateChanged();
}

void HomeScreenModel::showMessage(const QString &text, int durationMs) {
  emit message(text, durationMs);
}

} // namespace lirano
