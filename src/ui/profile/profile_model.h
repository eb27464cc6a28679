#pragma once

#include "features/subscription/profile_notifier.h"
#include "ui/components/keyed_list_model.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lirano {

class Clock;
class SessionSource;

// The profile screen's values for QML.
struct ProfileSnapshot {
  Q_GADGET
  Q_PROPERTY(QString avatarLetter MEMBER avatarLetter)
  Q_PROPERTY(QString displayName MEMBER displayName)
  Q_PROPERTY(QString handle MEMBER handle)
  Q_PROPERTY(QString email MEMBER email)
  Q_PROPERTY(QString planName MEMBER planName)
  Q_PROPERTY(bool subscriptionActive MEMBER subscriptionActive)
  Q_PROPERTY(QString statusText MEMBER statusText)
  Q_PROPERTY(QString daysText MEMBER daysText)
  Q_PROPERTY(QString maxDevicesText MEMBER maxDevicesText)
  Q_PROPERTY(QString expiresText MEMBER expiresText)
  Q_PROPERTY(bool savingName MEMBER savingName)
  Q_PROPERTY(bool changingPassword MEMBER changingPassword)
  Q_PROPERTY(bool loggingOut MEMBER loggingOut)
  Q_PROPERTY(QString logoutText MEMBER logoutText)
  Q_PROPERTY(bool referralLoading MEMBER referralLoading)
  Q_PROPERTY(bool referralHasError MEMBER referralHasError)
  Q_PROPERTY(QString referralError MEMBER referralError)
  Q_PROPERTY(bool referralShowsData MEMBER referralShowsData)
  Q_PROPERTY(QString referralCode MEMBER referralCode)
  Q_PROPERTY(QString completedCountText MEMBER completedCountText)
  Q_PROPERTY(QString discountText MEMBER discountText)
  Q_PROPERTY(bool discountPositive MEMBER discountPositive)
  Q_PROPERTY(bool hasInvited MEMBER hasInvited)
public:
  QString avatarLetter, displayName, handle, email;
  QString planName;
  bool subscriptionActive = false;
  QString statusText, daysText, maxDevicesText, expiresText;
  bool savingName = false;
  bool changingPassword = false;
  bool loggingOut = false;
  QString logoutText; // "Выход..." while signing out
  bool referralLoading = true;
  bool referralHasError = false;
  QString referralError;
  bool referralShowsData = false;
  QString referralCode, completedCountText, discountText;
  bool discountPositive = false;
  bool hasInvited = false;

  static ProfileSnapshot of(const AccountView &account, const ProfileState &state,
                            const ReferralView &referral);
};

// One profile screen: the session's user, the controller's record and the intents. Reloads the
// referral data whenever the application comes back to the foreground.
class ProfileModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::ProfileSnapshot state READ state NOTIFY changed)
  Q_PROPERTY(QAbstractListModel *invited READ invited CONSTANT)
public:
  explicit ProfileModel(QObject *parent = nullptr);
  ~ProfileModel() override;

  ProfileSnapshot state() const { return m_snapshot; }
  QAbstractListModel *invited() { return &m_invited; }

  // The name field's content when the screen is made.
  Q_INVOKABLE QString initialName() const;
  Q_INVOKABLE void saveName(const QString &name);
  Q_INVOKABLE void changePassword(const QString &currentPassword, const QString &newPassword,
                                  const QString &repeatPassword);
  Q_INVOKABLE void copyCode();
  Q_INVOKABLE void retryReferral();
  // After the confirmation dialog.
  Q_INVOKABLE void logout();

  ProfileNotifier *controller() const { return m_controller.get(); }

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();
  void message(const QString &text, bool isError);
  void passwordFieldsCleared();

private:
  void useController(std::unique_ptr<ProfileNotifier> controller);
  void applicationStateChanged(Qt::ApplicationState state);
  void refresh();

  std::unique_ptr<ProfileNotifier> m_controller;
  QPointer<SessionSource> m_session;
  Clock *m_clock = nullptr;
  bool m_active = false;
  // The referral section's invited friends, by their place in the list (a name can repeat).
  KeyedListModel m_invited{{"place", "letter", "name", "active", "statusText"}};
  ProfileSnapshot m_snapshot;
};

} // namespace lirano
