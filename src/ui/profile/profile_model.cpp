#include "profile_model.h"

#include "core/async/clock.h"
#include "ui/session/app_ui_context.h"
#include "ui/session/logic/session_source.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>

namespace lirano {

ProfileSnapshot ProfileSnapshot::of(const AccountView &account, const ProfileState &state,
                                    const ReferralView &referral) {
  ProfileSnapshot s;
  s.avatarLetter = account.avatarLetter;
  s.displayName = account.displayName;
  s.handle = account.handle;
  s.email = account.email;
  s.planName = account.planName;
  s.subscriptionActive = account.subscriptionActive;
  s.statusText = account.statusText;
  s.daysText = account.daysText;
  s.maxDevicesText = account.maxDevicesText;
  s.expiresText = account.expiresText;
  s.savingName = state.savingName;
  s.changingPassword = state.changingPassword;
  s.loggingOut = state.loggingOut;
  s.logoutText =
      state.loggingOut ? QStringLiteral("Выход...") : QStringLiteral("Выйти из аккаунта");
  s.referralLoading = state.referralLoading;
  s.referralHasError = !state.referralLoading && state.referralError.has_value();
  s.referralError = state.referralError.value_or(QString());
  s.referralShowsData = !state.referralLoading && !state.referralError;
  s.referralCode = referral.code;
  s.completedCountText = QString::number(referral.completedCount);
  s.discountText = referral.discountText;
  s.discountPositive = referral.discountPositive;
  s.hasInvited = !referral.invited.isEmpty();
  return s;
}

ProfileModel::ProfileModel(QObject *parent) : QObject(parent) {
  if (qGuiApp) {
    m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &ProfileModel::applicationStateChanged);
  }
  refresh();
}

ProfileModel::~ProfileModel() = default;

void ProfileModel::useController(std::unique_ptr<ProfileNotifier> controller) {
  m_controller = std::move(controller);
  connect(m_controller.get(), &NotifierBase::changed, this, &ProfileModel::refresh);
  connect(m_controller.get(), &ProfileNotifier::message, this, &ProfileModel::message);
  connect(m_controller.get(), &ProfileNotifier::passwordFieldsCleared, this,
          &ProfileModel::passwordFieldsCleared);
}

void ProfileModel::componentComplete() {
  auto *context = UiContext::of(qmlEngine(this));
  m_session = &context->session();
  m_clock = &context->clock();
  connect(m_session, &SessionSource::changed, this, &ProfileModel::refresh);
  if (auto deps = screenDeps(this, &UiContext::profile)) {
    ProfileDeps &parts = deps->controller;
    if (!parts.copyText)
      parts.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
    useController(std::make_unique<ProfileNotifier>(std::move(parts)));
  }
  if (m_controller)
    m_controller->start();
  refresh();
}

void ProfileModel::applicationStateChanged(Qt::ApplicationState state) {
  const bool active = state == Qt::ApplicationActive;
  const bool returned = active && !m_active;
  m_active = active;
  if (returned && m_controller)
    m_controller->resumed();
}

void ProfileModel::refresh() {
  const std::optional<User> user = m_session ? m_session->user() : std::nullopt;
  const QDateTime now = m_clock ? m_clock->now() : QDateTime::currentDateTime();
  const ProfileState state = m_controller ? m_controller->state() : ProfileState{};
  const ReferralView referral =
      state.referralData ? ReferralView::of(*state.referralData) : ReferralView::of(Json());
  QList<KeyedListModel::Row> invited;
  invited.reserve(referral.invited.size());
  for (const InvitedFriend &f : referral.invited)
    invited << KeyedListModel::Row{QString::number(invited.size()), f.letter, f.name, f.active,
                                   f.statusText};
  m_invited.reset(std::move(invited));
  m_snapshot = ProfileSnapshot::of(AccountView::of(user, now), state, referral);
  emit changed();
}

QString ProfileModel::initialName() const {
  if (m_controller)
    return m_controller->initialName();
  const std::optional<User> user = m_session ? m_session->user() : std::nullopt;
  return user ? user->name : QString();
}

void ProfileModel::saveName(const QString &name) {
  if (m_controller)
    m_controller->saveName(name);
}

void ProfileModel::changePassword(const QString &currentPassword, const QString &newPassword,
                                  const QString &repeatPassword) {
  if (m_controller)
    m_controller->changePassword(currentPassword, newPassword, repeatPassword);
}

void ProfileModel::copyCode() {
  if (m_controller)
    m_controller->copyCode();
}

void ProfileModel::retryReferral() {
  if (m_controller)
    m_controller->reloadReferral();
}

void ProfileModel::logout() {
  if (m_controller)
    m_controller->logout();
  else if (m_session)
    m_session->logout();
}

} // namespace lirano
