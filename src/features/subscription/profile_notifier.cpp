#include "features/subscription/profile_notifier.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "features/common/failure_texts.h"

#include <QPointer>

#include <stdexcept>

namespace lirano {

namespace {

// The failure of a change the user asked for, a throw included, as the user's text.
QCoro::Task<std::optional<QString>>
failureOf(std::function<QCoro::Task<std::optional<QString>>()> change) {
  std::optional<QString> failure;
  try {
    failure = co_await change();
  } catch (const std::exception &e) {
    failure = errorWith(QString::fromUtf8(e.what()));
  } catch (...) {
    failure = errorWith(QStringLiteral("unknown"));
  }
  co_return failure;
}

} // namespace

ProfileNotifier::ProfileNotifier(ProfileDeps deps, QObject *parent)
    : StateNotifier<ProfileState>(ProfileState{}, parent), m_deps(std::move(deps)) {}

// Changes a copy and hands it over once, so fields set in one call, such as the referral data and
// its loading flag, are published together.
void ProfileNotifier::update(const std::function<void(ProfileState &)> &change) {
  ProfileState next = state();
  change(next);
  setState(std::move(next));
}

QString ProfileNotifier::initialName() const {
  const std::optional<User> user = m_deps.user ? m_deps.user() : std::nullopt;
  return user ? user->name : QString();
}

// The user's id is part of the key, so accounts on one computer do not read each other's referral
// data; without a user the key ends in "anon".
QString ProfileNotifier::_referralCacheKey() const {
  const std::optional<User> user = m_deps.user ? m_deps.user() : std::nullopt;
  return keys::referralDataCache(user ? QString::number(user->id) : QStringLiteral("anon"));
}

// The returned task is dropped. A QCoro task runs at once up to its first wait, so the cached data
// is already in the state when this returns.
void ProfileNotifier::start() {
  _bootstrapReferral();
}

void ProfileNotifier::resumed() {
  _loadReferralData();
}

void ProfileNotifier::readReferralCache() {
  try {
    const std::optional<QString> text = m_deps.store.getString(_referralCacheKey());
    if (!text || text->isEmpty())
      return;
    // Malformed text throws here and ends in the catch below, leaving the state as it was.
    Json cached = Json::parse(text->toStdString());
    if (!cached.is_object())
      return;
    // The loading flag starts out true, so cached data also has to end the spinner; the fresh load
    // then runs without one.
    update([&](ProfileState &s) {
      s.referralData = std::move(cached);
      s.referralLoading = false;
    });
  } catch (const std::exception &) {
    logCaught(m_deps.api.failures(&lcUi, "PROFILE"), "reading the referral cache");
    // An unreadable cache is as good as none.
  }
}

QCoro::Task<> ProfileNotifier::_bootstrapReferral() {
  readReferralCache();
  co_await _loadReferralData();
}

QCoro::Task<> ProfileNotifier::_loadReferralData() {
  // One load at a time: a second one (the window came back while the first runs) would only
  // repeat it and could land out of order.
  if (m_referralLoads > 0)
    co_return;
  QPointer<ProfileNotifier> self(this);
  ApiClient &api = m_deps.api;
  // Raised before the first wait, so a call arriving meanwhile sees it. It is lowered as soon as
  // the answer or failure is in and the object is known to exist.
  ++m_referralLoads;
  // Remembered from before the request: it decides whether a spinner is shown now and whether a
  // failure is reported later.
  const bool hadData = state().referralData.has_value();
  if (!hadData)
    update([](ProfileState &s) {
      s.referralLoading = true;
      s.referralError.reset();
    });
  else if (state().referralError)
    update([](ProfileState &s) { s.referralError.reset(); });

  std::optional<Json> answer;
  try {
    answer = co_await api.getMyReferral();
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcUi, "PROFILE"), "fetching the referral data");
  }
  if (!self)
    co_return;
  --m_referralLoads;
  if (!answer) {
    if (!hadData)
      update([](ProfileState &s) {
        s.referralError = QStringLiteral("Не удалось загрузить данные");
        s.referralLoading = false;
      });
    co_return; // with data shown, it stays and nothing is said
  }
  // The text is made before the answer is moved into the state, since the move leaves nothing to
  // write. Dumping throws on strings that are not valid UTF-8.
  std::optional<std::string> text;
  try {
    text = answer->dump();
  } catch (...) {
    if (self)
      logCaught(m_deps.api.failures(&lcUi, "PROFILE"), "writing the referral cache");
    // Not writable as text: shown, not cached.
  }
  update([&](ProfileState &s) {
    s.referralData = std::move(*answer);
    s.referralLoading = false;
  });
  if (text)
    m_deps.store.setServerCache(_referralCacheKey(), QString::fromStdString(*text)); // ignored
}

QCoro::Task<> ProfileNotifier::_saveName(QString nameField) {
  const QString name = nameField.trimmed();
  if (name.isEmpty() || state().savingName)
    co_return;
  QPointer<ProfileNotifier> self(this);
  auto updateProfile = m_deps.updateProfile;
  update([](ProfileState &s) { s.savingName = true; });
  const std::optional<QString> failure = co_await failureOf([&] { return updateProfile(name); });
  if (!self)
    co_return;
  update([](ProfileState &s) { s.savingName = false; });
  if (failure)
    emit message(*failure, true);
  else
    emit message(QStringLiteral("Имя обновлено"), false);
}

QCoro::Task<> ProfileNotifier::_changePassword(QString currentPassword, QString newPassword,
                                               QString repeatPassword) {
  if (state().changingPassword)
    co_return;
  if (currentPassword.isEmpty() || newPassword.isEmpty() || repeatPassword.isEmpty()) {
    emit message(QStringLiteral("Заполните все поля"), true);
    co_return;
  }
  // Characters, not UTF-16 units: a letter outside the basic plane counts once.
  if (newPassword.toUcs4().size() < minPasswordLength) {
    emit message(QStringLiteral("Новый пароль должен быть не менее 8 символов"), true);
    co_return;
  }
  if (newPassword != repeatPassword) {
    emit message(QStringLiteral("Пароли не совпадают"), true);
    co_return;
  }
  QPointer<ProfileNotifier> self(this);
  auto changePassword = m_deps.changePassword;
  update([](ProfileState &s) { s.changingPassword = true; });
  const std::optional<QString> failure =
      co_await failureOf([&] { return changePassword(currentPassword, newPassword); });
  if (!self)
    co_return;
  update([](ProfileState &s) { s.changingPassword = false; });
  if (failure) {
    emit message(*failure, true); // the fields keep their content
    co_return;
  }
  emit passwordFieldsCleared();
  emit message(QStringLiteral("Пароль изменён"), false);
}

// Nothing after the wait touches a member, so this object may be destroyed while the sign-out
// runs. Exceptions end in the log.
QCoro::Task<> ProfileNotifier::logout() {
  if (state().loggingOut)
    co_return;
  auto signOut = m_deps.logout;
  update([](ProfileState &s) { s.loggingOut = true; });
  // Leaving the tabs follows from the session change; this screen goes with them.
  try {
    co_await signOut();
  } catch (const std::exception &e) {
    qCWarning(lcUi).noquote() << "PROFILE: sign-out failed:" << e.what();
  } catch (...) {
    qCWarning(lcUi).noquote() << "PROFILE: sign-out failed";
  }
}

void ProfileNotifier::copyCode() {
  // Read through ReferralView, so an answer with a missing or empty code copies the same dash that
  // the view holds.
  const QString code =
      state().referralData ? ReferralView::of(*state().referralData).code : QStringLiteral("—");
  if (m_deps.copyText)
    m_deps.copyText(code);
  emit message(QStringLiteral("Код скопирован"), false);
}

} // namespace lirano
