/*
 * Mirrors the settings and the cascade key store into one snapshot for QML and turns user actions
 * into calls on them. Switch and domain methods write to the settings notifier and leave the
 * snapshot alone; it is rebuilt when either notifier signals a change. Short messages and the
 * refresh confirmation go out as signals for QML to show. Without parts the snapshot holds default
 * settings and nothing is written.
 */
#include "settings_screen_model.h"

#include "features/cascade/cascade_keys_notifier.h"
#include "features/settings/settings_notifier.h"
#include "ui/session/app_ui_context.h"

#include "lirano_build_config.h"

#include <QQmlEngine>
#include <QTimer>

namespace lirano {

using settings_texts::Toggle;

// Fills the snapshot from default settings, so the card and subtitle have texts before any parts
// arrive.
SettingsScreenModel::SettingsScreenModel(QObject *parent) : QObject(parent) {
  refresh();
}

void SettingsScreenModel::componentComplete() {
  // Parts set earlier through use() are kept, which also avoids connecting the notifiers a second
  // time.
  if (!m_deps) {
    // Made from C++ (tests) there is no engine to ask.
    if (auto deps = screenDeps(this, &UiContext::settings))
      use(*deps);
  }
  // The version is read once, after the first frame has what it needs.
  QTimer::singleShot(0, this, [this] {
    // Runs from the event loop after componentComplete has returned, so versionText is empty at
    // first and bindings learn of it through the signal. With this object as context, the timer
    // does nothing once the model is gone.
    m_versionText = settings_texts::versionFooter(QString::fromUtf8(build::kVersion),
                                                  QString::fromUtf8(build::kBuildNumber));
    emit versionTextChanged();
  });
}

// Both notifiers feed the same refresh(), since the snapshot mixes their states. They are held by
// reference and must outlive their use here.
void SettingsScreenModel::use(SettingsScreenDeps deps) {
  m_deps.emplace(deps);
  connect(&deps.settings, &NotifierBase::changed, this, &SettingsScreenModel::refresh);
  connect(&deps.cascade, &NotifierBase::changed, this, &SettingsScreenModel::refresh);
  refresh();
}

void SettingsScreenModel::refresh() {
  const SettingsState s = m_deps ? m_deps->settings.state() : SettingsState{};
  // Without parts the card counts as not loading.
  const bool loading = m_deps && m_deps->cascade.state().isLoading;
  SettingsScreenSnapshot n;
  n.bypassRussianDomains = s.bypassRussianDomains;
  n.autoFallback = s.autoFallback;
  n.cascadeEnabled = s.cascadeEnabled;
  n.adBlocking = s.adBlocking;
  n.strictRoute = s.strictRoute;
  n.bypassDomains = s.customBypassDomains;
  n.blockedDomains = s.blockedDomains;
  // The subtitle needs the mode and the number of chosen names together, so it is worked out again
  // on every rebuild.
  n.processSubtitle =
      settings_texts::processCardSubtitle(s.processTunnelMode, int(s.processTunnelApps.size()));
  const settings_texts::RefreshCard card = settings_texts::refreshCard(loading);
  n.refreshLoading = loading;
  n.refreshIcon = card.icon;
  n.refreshTitle = card.title;
  n.refreshSubtitle = card.subtitle;
  m_snapshot = n;
  emit changed();
}

// Shared path of the five switches: `set` points to the notifier's setter and `toggle` picks the
// matching text, so a caller must pass a pair that belongs together. Without parts there is
// neither a write nor a message.
void SettingsScreenModel::toggled(Toggle toggle, bool on, void (SettingsNotifier::*set)(bool)) {
  if (!m_deps)
    return;
  (m_deps->settings.*set)(on);
  emit message(settings_texts::toggleMessage(toggle, on), settings_texts::toggleMessageMs);
}

void SettingsScreenModel::setBypassRussianDomains(bool on) {
  toggled(Toggle::bypassRussianDomains, on, &SettingsNotifier::setBypassRussianDomains);
}
void SettingsScreenModel::setAutoFallback(bool on) {
  toggled(Toggle::autoFallback, on, &SettingsNotifier::setAutoFallback);
}
void SettingsScreenModel::setCascadeEnabled(bool on) {
  toggled(Toggle::cascade, on, &SettingsNotifier::setCascadeEnabled);
  // Keys are requested only after the switch has been passed on, and only when turning on; turning
  // off makes no request.
  if (on && m_deps)
    m_deps->cascade.requestKeys(true);
}
void SettingsScreenModel::setAdBlocking(bool on) {
  toggled(Toggle::adBlocking, on, &SettingsNotifier::setAdBlocking);
}
void SettingsScreenModel::setStrictRoute(bool on) {
  toggled(Toggle::strictRoute, on, &SettingsNotifier::setStrictRoute);
}

// Decides from the loading flag in the snapshot, the same one QML draws, so the tap agrees with
// the card on screen. It starts no refresh itself: that waits for confirmRefresh().
void SettingsScreenModel::tapRefreshCard() {
  if (settings_texts::refreshCard(m_snapshot.refreshLoading).opensDialog)
    emit refreshConfirmationRequested();
}

void SettingsScreenModel::confirmRefresh() {
  if (!m_deps)
    return;
  m_deps->cascade.requestKeys(true);
  emit message(settings_texts::refreshStartedMessage(), settings_texts::refreshStartedMessageMs);
}

// Shared path of both domain inputs; `add` selects the list. " example.com " is passed on as
// "example.com" and returns true, ".." emits the refusal and returns false, and blank text returns
// false silently. False tells QML to keep what was typed.
bool SettingsScreenModel::addDomain(const QString &typed,
                                    void (SettingsNotifier::*add)(const QString &)) {
  using Action = settings_texts::DomainInput::Action;
  const settings_texts::DomainInput input = settings_texts::domainInput(typed);
  switch (input.action) {
  case Action::ignore:
    return false;
  case Action::refuse:
    emit message(input.message, settings_texts::refusalMessageMs);
    return false;
  case Action::add:
    if (m_deps)
      (m_deps->settings.*add)(input.domain);
    return true;
  }
  return false;
}

bool SettingsScreenModel::addBypassDomain(const QString &typed) {
  return addDomain(typed, &SettingsNotifier::addBypassDomain);
}
bool SettingsScreenModel::addBlockedDomain(const QString &typed) {
  return addDomain(typed, &SettingsNotifier::addBlockedDomain);
}
// The domain is passed on untouched, without the trimming that adding does, so give it as it
// appears in the list.
void SettingsScreenModel::removeBypassDomain(const QString &domain) {
  if (m_deps)
    m_deps->settings.removeBypassDomain(domain);
}
void SettingsScreenModel::removeBlockedDomain(const QString &domain) {
  if (m_deps)
    m_deps->settings.removeBlockedDomain(domain);
}

} // namespace lirano
