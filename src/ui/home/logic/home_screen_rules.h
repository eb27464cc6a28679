#pragma once

// What the home screen shows and what its taps do, decided from the connection controller's
// record, the session, the settings and the cascade key store. No I/O: the screen's model asks
// these and hands the answers to QML.

#include "core/models/region_info.h"
#include "core/models/user.h"
#include "core/update/update_checker.h"
#include "core/vpn/vpn_state.h"
#include "features/cascade/cascade_keys.h"
#include "features/cascade/cascade_state.h"
#include "features/home/home_state.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lirano::homescreen {

// The kinds QML compares with (their values start with a capital for it).
Q_NAMESPACE

// The derived flags every decision below starts from.
struct HomeFacts {
  VpnStatus status = VpnStatus::disconnected;
  bool hasKey = false;
  bool isLoadingKey = false;
  bool isRegionSwitching = false;
  bool serverDown = false; // the last error is exactly "Сервер недоступен"
  bool expired = false;    // a signed-in user whose subscription is not active
  bool bound = false;      // this computer is one of the account's devices

  bool connected() const { return status == VpnStatus::connected; }
  bool connecting() const { return status == VpnStatus::connecting; }
  bool disconnecting() const { return status == VpnStatus::disconnecting; }
  bool busy() const { return connecting() || disconnecting(); }

  static HomeFacts of(const HomeState &home, const std::optional<User> &user, bool hasDevice,
                      const QDateTime &now);
};

// ---- the connect button ----
enum class LabelTone { Normal, Connected, Dimmed };
Q_ENUM_NS(LabelTone)
struct ButtonLabel {
  QString text;
  LabelTone tone = LabelTone::Normal;
  bool operator==(const ButtonLabel &) const = default;
};
ButtonLabel buttonLabel(const HomeFacts &facts);

enum class Can { closed, open };
struct ButtonPicture {
  Can can = Can::closed;
  int width = 220;
  double opacity = 1.0; // the resting opacity (the pulse and the fade are drawn over it)
  bool pulsing = false; // connecting: opacity 0.5..1.0, size 0.95..1.05
  bool fading = false;  // disconnecting: opacity 0.7..0.4, size 1.0..0.95
  bool spinner = false;
  bool satellite = false;
  bool operator==(const ButtonPicture &) const = default;
};
ButtonPicture buttonPicture(const HomeFacts &facts);

enum class Tap { nothing, toggle, message };
struct TapOutcome {
  Tap kind = Tap::nothing;
  QString message; // for Tap::message
  bool operator==(const TapOutcome &) const = default;
};
TapOutcome tapOutcome(const HomeFacts &facts);

// ---- status card ----
struct StatusCard {
  bool filledShield = false; // blue filled shield while connected, else the outline
  QString title;
  QString subtitle;
  QString pill;
  bool pulsing = false;
  bool operator==(const StatusCard &) const = default;
};
StatusCard statusCard(const HomeFacts &facts, const VpnStats &stats);

// ---- region picker ----
enum class LatencyTone { Unmeasured, Failed, Good, Fair, Slow };
Q_ENUM_NS(LatencyTone)
struct Latency {
  QString text;
  LatencyTone tone = LatencyTone::Unmeasured;
  bool operator==(const Latency &) const = default;
};
Latency latency(const std::optional<int> &pingMs);

struct AutomaticRow {
  QString subtitle; // "Случайная страна" once a latency is known, else "Определение..."
  bool selected = false;
  bool enabled = false; // a tap picks a random reachable region
  bool operator==(const AutomaticRow &) const = default;
};
AutomaticRow automaticRow(const QList<RegionInfo> &regions,
                          const std::optional<QString> &selectedCode);
// One of the regions with a positive latency, chosen by `random`; none without such a region.
std::optional<QString> automaticChoice(const QList<RegionInfo> &regions, quint32 random);

// The region selector row of the server card.
struct RegionSelector {
  bool switching = false; // spinner and "Переключение..."
  QString text;           // "Выберите регион" or the region's name
  QString badge;          // the region code in capitals; empty without a region
  bool arrow = false;
  bool opens = false;
  bool operator==(const RegionSelector &) const = default;
};
RegionSelector regionSelector(const HomeState &home);

// ---- cascade ----
struct CascadeCountryView {
  QString code;
  QString emoji;
  QString label;
  bool operator==(const CascadeCountryView &) const = default;
};
// The built-in emoji and label of a code ("🌐" and the code itself for an unknown one).
CascadeCountryView builtInCascadeCountry(const QString &code);
// The selector's country: that of the key set (its first one for unknown codes), its empty
// emoji or label filled from the built-in table.
CascadeCountryView cascadeCountryView(const QString &code, const std::optional<CascadeKeys> &keys);
// The picker's rows: the key set's countries in order, else the built-in list.
QList<CascadeCountryView> cascadePickerRows(const std::optional<CascadeKeys> &keys);

enum class CascadeBanner { Hidden, Updating, UpdateFailed };
Q_ENUM_NS(CascadeBanner)
CascadeBanner cascadeBanner(bool cascadeEnabled, const CascadeState &cascade);
// The banner's message and its button ("" for none).
QString cascadeBannerText(CascadeBanner banner);
QString cascadeBannerAction(CascadeBanner banner);
// The banner shown while this computer is not a device of the account.
inline constexpr QStringView kNoDeviceBanner =
    u"Устройство не привязано. Подключение к VPN недоступно. Привяжите устройство во вкладке "
    u"«Подписка».";

struct CascadeSelector {
  bool loading = false; // spinner and "Обновление конфигурации..."
  bool arrow = false;
  bool opens = false;
  bool operator==(const CascadeSelector &) const = default;
};
CascadeSelector cascadeSelector(bool connected, const CascadeState &cascade);

// ---- the rest of the card and the boxes ----
enum class ErrorBox { None, Expired, Plain };
Q_ENUM_NS(ErrorBox)
ErrorBox errorBox(const std::optional<QString> &errorMessage);

// Icon name of a device type.
QString deviceIcon(const std::optional<QString> &deviceType);

struct UpdateDialog {
  QString title;
  QString versionLine;
  QString changelog; // empty: not shown
  QString notice;    // the mandatory form's closing sentence; empty otherwise
  bool mandatory = false;
  bool later = false; // the "Позже" button
  QString downloadUrl;
  bool operator==(const UpdateDialog &) const = default;
};
UpdateDialog updateDialog(const UpdateInfo &info);

// The header's support button.
struct SupportButton {
  QString icon;    // "support_agent" for a superuser, else "headset"
  QString pageUrl; // the administrators' chat list or the support chat
};
SupportButton supportButton(const std::optional<User> &user);
inline const QString kNotificationsPage =
    QStringLiteral("qrc:/qt/qml/Lirano/Messaging/NotificationsScreen.qml");

// The window and the application's state as the controller's lifecycle word: "hidden" for a
// window hidden to the tray or minimised, "paused" for a suspended application, else "resumed"
// (a shown window keeps its statistics also while another window has the focus).
QString lifecycleState(bool windowShown, Qt::ApplicationState state);

} // namespace lirano::homescreen
