#pragma once

#include "features/settings/settings_state.h"
#include "ui/settings/logic/settings_screen_deps.h"
#include "ui/settings/logic/settings_texts.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lirano {

// The settings screen's state for QML: the choices and every text that depends on them.
struct SettingsScreenSnapshot {
  Q_GADGET
  Q_PROPERTY(bool bypassRussianDomains MEMBER bypassRussianDomains)
  Q_PROPERTY(bool autoFallback MEMBER autoFallback)
  Q_PROPERTY(bool cascadeEnabled MEMBER cascadeEnabled)
  Q_PROPERTY(bool adBlocking MEMBER adBlocking)
  Q_PROPERTY(bool strictRoute MEMBER strictRoute)
  Q_PROPERTY(QStringList bypassDomains MEMBER bypassDomains)
  Q_PROPERTY(QStringList blockedDomains MEMBER blockedDomains)
  Q_PROPERTY(QString processSubtitle MEMBER processSubtitle)
  Q_PROPERTY(bool refreshLoading MEMBER refreshLoading)
  Q_PROPERTY(QString refreshIcon MEMBER refreshIcon)
  Q_PROPERTY(QString refreshTitle MEMBER refreshTitle)
  Q_PROPERTY(QString refreshSubtitle MEMBER refreshSubtitle)
public:
  bool bypassRussianDomains = true;
  bool autoFallback = true;
  bool cascadeEnabled = true;
  bool adBlocking = false;
  bool strictRoute = false;
  QStringList bypassDomains;
  QStringList blockedDomains;
  QString processSubtitle;
  bool refreshLoading = false;
  QString refreshIcon;
  QString refreshTitle;
  QString refreshSubtitle;
};

// One settings screen: follows the settings controller and the cascade key store, turns the
// switches, inputs and the refresh card into their operations and says what to show.
class SettingsScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::SettingsScreenSnapshot state READ state NOTIFY changed)
  Q_PROPERTY(QString versionText READ versionText NOTIFY versionTextChanged)
public:
  explicit SettingsScreenModel(QObject *parent = nullptr);

  SettingsScreenSnapshot state() const { return m_snapshot; }
  // Empty until the program's version has been read.
  QString versionText() const { return m_versionText; }

  Q_INVOKABLE void setBypassRussianDomains(bool on);
  Q_INVOKABLE void setAutoFallback(bool on);
  // Turning it on also refreshes the cascade keys (not waited for).
  Q_INVOKABLE void setCascadeEnabled(bool on);
  Q_INVOKABLE void setAdBlocking(bool on);
  Q_INVOKABLE void setStrictRoute(bool on);

  // The refresh card: asks for the confirmation unless a refresh runs.
  Q_INVOKABLE void tapRefreshCard();
  // The confirmation said yes.
  Q_INVOKABLE void confirmRefresh();

  // A domain typed into an input; true when the field is to be cleared.
  Q_INVOKABLE bool addBypassDomain(const QString &typed);
  Q_INVOKABLE bool addBlockedDomain(const QString &typed);
  Q_INVOKABLE void removeBypassDomain(const QString &domain);
  Q_INVOKABLE void removeBlockedDomain(const QString &domain);

  // Uses these parts instead of the engine's (tests).
  void use(SettingsScreenDeps deps);

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();
  void versionTextChanged();
  // A short message at the bottom of the window.
  void message(const QString &text, int durationMs);
  void refreshConfirmationRequested();

private:
  void refresh();
  void toggled(settings_texts::Toggle toggle, bool on, void (SettingsNotifier::*set)(bool));
  bool addDomain(const QString &typed, void (SettingsNotifier::*add)(const QString &));

  std::optional<SettingsScreenDeps> m_deps;
  SettingsScreenSnapshot m_snapshot;
  QString m_versionText;
};

} // namespace lirano
