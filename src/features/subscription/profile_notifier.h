#pragma once

#include "core/models/user.h"
#include "core/util/test_probe.h"
#include "features/common/state_notifier.h"
#include "features/subscription/profile_state.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace lirano {

class ApiClient;
class Clock;
class PreferenceStore;

// What the profile screen works with. The account operations are the session controller's;
// the program hands them in (this feature does not know that controller).
struct ProfileDeps {
  ApiClient &api;
  PreferenceStore &store;
  Clock &clock;
  // The signed-in user, absent when there is none.
  std::function<std::optional<User>()> user;
  // Each gives the message to show, absent on success.
  std::function<QCoro::Task<std::optional<QString>>(QString name)> updateProfile;
  std::function<QCoro::Task<std::optional<QString>>(QString currentPassword, QString newPassword)>
      changePassword;
  std::function<QCoro::Task<>()> logout;
  // Puts text on the clipboard.
  std::function<void(const QString &)> copyText;
};

// The profile screen's controller: name and password changes through the session controller,
// the referral programme from the backend with a per-user cache, and sign-out. Lives as long
// as its screen; work that ends after the screen went away changes nothing.
class ProfileNotifier : public StateNotifier<ProfileState> {
  Q_OBJECT
public:
  explicit ProfileNotifier(ProfileDeps deps, QObject *parent = nullptr);

  // The name field's content when the screen is made (not refilled later).
  QString initialName() const;

  // The screen was made: cached referral data at once, then a fresh load.
  void start();
  // Back in the foreground: the referral data is asked again.
  void resumed();

  // Intents (each started without waiting by the screen).
  QCoro::Task<> saveName(QString nameField) { return _saveName(std::move(nameField)); }
  QCoro::Task<> changePassword(QString currentPassword, QString newPassword,
                               QString repeatPassword) {
    return _changePassword(std::move(currentPassword), std::move(newPassword),
                           std::move(repeatPassword));
  }
  // The referral programme asked again (the screen's retry).
  QCoro::Task<> reloadReferral() { return _loadReferralData(); }
  // After the confirmation dialog said yes.
  QCoro::Task<> logout();
  // The code box: the shown code ("—" included) goes to the clipboard.
  void copyCode();

  bool referralLoadRunning() const { return m_referralLoads > 0; }

  static constexpr int minPasswordLength = 8;

signals:
  // A short message at the bottom of the window: green for success, red for a refusal.
  void message(const QString &text, bool isError);
  // The password was changed: the three fields are emptied.
  void passwordFieldsCleared();

private:
  friend struct TestProbe<ProfileNotifier>;

  QCoro::Task<> _saveName(QString nameField);
  QCoro::Task<> _changePassword(QString currentPassword, QString newPassword,
                                QString repeatPassword);
  QCoro::Task<> _bootstrapReferral();
  QCoro::Task<> _loadReferralData();
  QString _referralCacheKey() const;
  void update(const std::function<void(ProfileState &)> &change);
  void readReferralCache();

  ProfileDeps m_deps;
  int m_referralLoads = 0;
};

} // namespace lirano
