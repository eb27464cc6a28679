#pragma once

#include "core/async/task_scope.h"
#include "core/logging/log.h"
#include "ui/components/keyed_list_model.h"
#include "ui/home/logic/home_screen_rules.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <random>

namespace lirano {

class HomeSource;
class SessionSource;
class UiContext;

// The kinds of home_screen_rules.h as QML sees them: HomeRules.Connected, HomeRules.Expired...
namespace HomeRulesForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(lirano::homescreen)
QML_NAMED_ELEMENT(HomeRules)
} // namespace HomeRulesForeign

// Everything the home screen shows, computed in C++ (home_screen_rules.h).
struct HomeSnapshot {
  Q_GADGET
  // header
  Q_PROPERTY(QString supportIcon MEMBER supportIcon)
  Q_PROPERTY(int supportCount MEMBER supportCount)
  Q_PROPERTY(int notificationsCount MEMBER notificationsCount)
  // status card
  Q_PROPERTY(bool connected MEMBER connected)
  Q_PROPERTY(bool statusFilled MEMBER statusFilled)
  Q_PROPERTY(QString statusTitle MEMBER statusTitle)
  Q_PROPERTY(QString statusSubtitle MEMBER statusSubtitle)
  Q_PROPERTY(QString statusPill MEMBER statusPill)
  Q_PROPERTY(bool statusPulsing MEMBER statusPulsing)
  // statistics
  Q_PROPERTY(QString download MEMBER download)
  Q_PROPERTY(QString upload MEMBER upload)
  Q_PROPERTY(QString time MEMBER time)
  // the button
  Q_PROPERTY(QString canSource MEMBER canSource)
  Q_PROPERTY(int canWidth MEMBER canWidth)
  Q_PROPERTY(double canOpacity MEMBER canOpacity)
  Q_PROPERTY(bool pulsing MEMBER pulsing)
  Q_PROPERTY(bool fading MEMBER fading)
  Q_PROPERTY(bool spinner MEMBER spinner)
  Q_PROPERTY(bool satellite MEMBER satellite)
  Q_PROPERTY(QString label MEMBER label)
  Q_PROPERTY(lirano::homescreen::LabelTone labelTone MEMBER labelTone)
  Q_PROPERTY(bool tappable MEMBER tappable)
  // pill and banners
  Q_PROPERTY(bool fallbackPill MEMBER fallbackPill)
  Q_PROPERTY(lirano::homescreen::CascadeBanner cascadeBanner MEMBER cascadeBanner)
  Q_PROPERTY(QString cascadeBannerText MEMBER cascadeBannerText)
  Q_PROPERTY(QString cascadeBannerAction MEMBER cascadeBannerAction)
  Q_PROPERTY(bool noDeviceBanner MEMBER noDeviceBanner)
  Q_PROPERTY(QString noDeviceText MEMBER noDeviceText)
  // server card
  Q_PROPERTY(bool cascadeEnabled MEMBER cascadeEnabled)
  Q_PROPERTY(QString relayBadge MEMBER relayBadge)
  Q_PROPERTY(QString deviceName MEMBER deviceName)
  Q_PROPERTY(QString deviceIcon MEMBER deviceIcon)
  Q_PROPERTY(bool regionSwitching MEMBER regionSwitching)
  Q_PROPERTY(QString regionText MEMBER regionText)
  Q_PROPERTY(QString regionBadge MEMBER regionBadge)
  Q_PROPERTY(bool regionArrow MEMBER regionArrow)
  Q_PROPERTY(bool cascadeLoading MEMBER cascadeLoading)
  Q_PROPERTY(QString cascadeEmoji MEMBER cascadeEmoji)
  Q_PROPERTY(QString cascadeLabel MEMBER cascadeLabel)
  Q_PROPERTY(bool cascadeArrow MEMBER cascadeArrow)
  Q_PROPERTY(bool showDisconnect MEMBER showDisconnect)
  // error box
  Q_PROPERTY(lirano::homescreen::ErrorBox errorKind MEMBER errorKind)
  Q_PROPERTY(QString errorText MEMBER errorText)
  // pickers
  Q_PROPERTY(QString automaticSubtitle MEMBER automaticSubtitle)
  Q_PROPERTY(bool automaticSelected MEMBER automaticSelected)
  Q_PROPERTY(bool automaticEnabled MEMBER automaticEnabled)
  // [{code, emoji, label, selected}]
  Q_PROPERTY(QVariantList cascadeRows MEMBER cascadeRows)
public:
  QString supportIcon;
  int supportCount = 0;
  int notificationsCount = 0;
  bool connected = false;
  bool statusFilled = false;
  QString statusTitle, statusSubtitle, statusPill;
  bool statusPulsing = false;
  QString download, upload, time;
  QString canSource;
  int canWidth = 220;
  double canOpacity = 1.0;
  bool pulsing = false, fading = false, spinner = false, satellite = false;
  QString label;
  homescreen::LabelTone labelTone = homescreen::LabelTone::Normal;
  bool tappable = false;
  bool fallbackPill = false;
  homescreen::CascadeBanner cascadeBanner = homescreen::CascadeBanner::Hidden;
  QString cascadeBannerText, cascadeBannerAction;
  bool noDeviceBanner = false;
  QString noDeviceText;
  bool cascadeEnabled = false;
  QString relayBadge;
  QString deviceName, deviceIcon;
  bool regionSwitching = false;
  QString regionText, regionBadge;
  bool regionArrow = false;
  bool cascadeLoading = false;
  QString cascadeEmoji, cascadeLabel;
  bool cascadeArrow = false;
  bool showDisconnect = false;
  homescreen::ErrorBox errorKind = homescreen::ErrorBox::None;
  QString errorText;
  QString automaticSubtitle;
  bool automaticSelected = false, automaticEnabled = false;
  QVariantList cascadeRows;
};

// One home screen: publishes the snapshot, runs the opening steps, turns taps into the
// controllers' intents or short messages, and asks for the pickers and the update dialog.
class HomeScreenModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::HomeSnapshot state READ state NOTIFY changed)
  // {title, versionLine, changelog, notice, mandatory, later}; empty when there is no update
  Q_PROPERTY(QVariantMap update READ update NOTIFY updateChanged)
  Q_PROPERTY(QString notificationsPage READ notificationsPage CONSTANT)
  // The region picker's rows: code, name, badge, selected, latency, latencyTone (LatencyTone).
  Q_PROPERTY(QAbstractListModel *regions READ regions CONSTANT)
public:
  explicit HomeScreenModel(QObject *parent = nullptr);
  ~HomeScreenModel() override;

  HomeSnapshot state() const { return m_snapshot; }
  QVariantMap update() const { return m_update; }
  QString notificationsPage() const { return homescreen::kNotificationsPage; }
  QAbstractListModel *regions() { return &m_regions; }

  // After the first frame: key, fallback listener, version check, cascade keys.
  Q_INVOKABLE void opened();
  // Runs the version check; an update opens the dialog.
  Q_INVOKABLE void checkForUpdate();
  // The window was shown or hidden, or the application changed state.
  Q_INVOKABLE void windowStateChanged(bool windowShown, int applicationState);

  Q_INVOKABLE void tap();
  Q_INVOKABLE void disconnectVpn();
  Q_INVOKABLE void openRegionPicker();
  // True when the sheet is to close (a region was picked).
  Q_INVOKABLE bool chooseAutomatic();
  Q_INVOKABLE void chooseRegion(const QString &code);
  Q_INVOKABLE void openCascadePicker();
  Q_INVOKABLE void chooseCascadeCountry(const QString &code);
  Q_INVOKABLE void retryCascade();
  Q_INVOKABLE void openSubscriptionTab();
  Q_INVOKABLE void renew();
  // The page the support button opens.
  Q_INVOKABLE QString supportPage() const;
  // A page pushed from here went away: its count is asked again.
  Q_INVOKABLE void pageClosed(const QUrl &page);
  // "Скачать": opens the address; true when the dialog is to close.
  Q_INVOKABLE bool download();
  Q_INVOKABLE void dismissUpdate();

  // Uses these parts instead of the engine's (tests).
  void useSources(HomeSource *home, SessionSource *session, UiContext *ui);
  void seedRandom(quint32 seed) { m_random.seed(seed); }

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();
  void updateChanged();
  // A short message at the bottom of the window.
  void message(const QString &text, int durationMs);
  void regionPickerRequested();
  void cascadePickerRequested();

private:
  void rebuild();
  void rebuildRegions(const QList<RegionInfo> &regions, const std::optional<QString> &selected);
  void showMessage(const QString &text, int durationMs);
  template <typename F> void run(F step);

  QPointer<HomeSource> m_home;
  QPointer<SessionSource> m_session;
  QPointer<UiContext> m_ui;
  HomeSnapshot m_snapshot;
  KeyedListModel m_regions{{"code", "name", "badge", "selected", "latency", "latencyTone"}};
  // What the region rows were made from: the list can be long, so it is made again only when
  // these change, not on every tick of the statistics.
  QList<RegionInfo> m_regionsShown;
  std::optional<QString> m_selectedShown;
  QVariantMap m_update;
  std::optional<homescreen::UpdateDialog> m_updateDialog;
  bool m_listening = false;
  bool m_lastFallback = false;
  QString m_lifecycle;
  std::mt19937 m_random{std::random_device{}()};
  // The screen's steps, started without waiting.
  TaskScope m_tasks{lcUi(), QStringLiteral("HOME")};
};

} // namespace lirano
