/*
 * Decides what the home screen shows and allows, as functions of their arguments with no state
 * kept between calls. HomeFacts::of() first reduces the controllers' state, the user and the time
 * to a few flags, from which the button's label, picture and tap outcome and the status card are
 * chosen. The order of the tests matters in these, because several flags can hold at once. The
 * region, cascade, error, update and support functions work directly on the data they are given.
 */
#include "home_screen_rules.h"

#include <array>

namespace lirano::homescreen {

namespace {

// Compared whole in HomeFacts::of(), so a longer message containing these words does not set
// serverDown; kExpiredWord is searched for inside the message instead.
const QString kServerDown = QStringLiteral("Сервер недоступен");
const QString kExpiredWord = QStringLiteral("Подписка истекла");

struct BuiltInCountry {
  const char *code;
  const char *emoji;
  const char *label;
};
// The offered order when the key set has no countries.
constexpr std::array<BuiltInCountry, 7> kBuiltInCountries{{
    {"auto", "⚡", "Авто (быстрейший)"},
    {"finland", "🇫🇮", "Финляндия"},
    {"germany", "🇩🇪", "Германия"},
    {"poland", "🇵🇱", "Польша"},
    {"sweden", "🇸🇪", "Швеция"},
    {"usa", "🇺🇸", "США"},
    {"netherlands", "🇳🇱", "Нидерланды"},
}};

// A ping of 0 does not count as measured here, although latency() shows it as "0ms".
bool measured(const RegionInfo &region) {
  return region.pingMs && *region.pingMs > 0;
}

// Gaps are filled one by one: "poland" given with a label but no emoji keeps its label and gets
// the built-in flag. A code outside the table gets the globe, and the code itself as label.
CascadeCountryView viewOf(const CascadeCountry &country) {
  const CascadeCountryView builtIn = builtInCascadeCountry(country.country);
  return {country.country, country.emoji.isEmpty() ? builtIn.emoji : country.emoji,
          country.label.isEmpty() ? builtIn.label : country.label};
}

} // namespace

HomeFacts HomeFacts::of(const HomeState &home, const std::optional<User> &user, bool hasDevice,
                        const QDateTime &now) {
  HomeFacts facts;
  facts.status = home.vpnStatus;
  facts.hasKey = home.currentKey && !home.currentKey->connectionKey.isEmpty();
  facts.isLoadingKey = home.isLoadingKey;
  facts.isRegionSwitching = home.isRegionSwitching;
  facts.serverDown = home.errorMessage == kServerDown;
  // Without a user this is false: a missing user is not an expired subscription.
  facts.expired = user && !user->isSubscriptionActive(now);
  facts.bound = hasDevice;
  return facts;
}

// The first match wins. A key is tested before expiry, so an expired user who still has a key
// reads "ПОДКЛЮЧИТЬ"; the expired text needs no key and no load in progress.
ButtonLabel buttonLabel(const HomeFacts &f) {
  if (f.disconnecting())
    return {QStringLiteral("ЗАКРЫВАЕМ..."), LabelTone::Normal};
  if (f.connecting())
    return {f.isLoadingKey ? QStringLiteral("ПОДГОТОВКА...") : QStringLiteral("ОТКРЫВАЕМ..."),
            LabelTone::Normal};
  if (f.connected())
    return {QStringLiteral("ПОДКЛЮЧЕНО"), LabelTone::Connected};
  if (f.hasKey)
    return {QStringLiteral("ПОДКЛЮЧИТЬ"), LabelTone::Normal};
  if (f.isLoadingKey)
    return {QStringLiteral("ЗАГРУЗКА..."), LabelTone::Normal};
  if (f.expired)
    return {QStringLiteral("ПОДПИСКА ИСТЕКЛА"), LabelTone::Dimmed};
  if (f.bound)
    return {QStringLiteral("ПОДКЛЮЧИТЬ"), LabelTone::Normal};
  return {QStringLiteral("НЕ ПРИВЯЗАНО"), LabelTone::Dimmed};
}

ButtonPicture buttonPicture(const HomeFacts &f) {
  ButtonPicture p;
  if (f.connecting()) {
    p.width = 190;
    p.pulsing = true;
    p.spinner = true;
  } else if (f.disconnecting()) {
    p.can = Can::open;
    p.width = 170;
    p.fading = true;
    p.spinner = true;
  } else if (f.connected()) {
    p.can = Can::open;
    p.satellite = true;
  } else {
    // Follows the key alone: a bound device without a key gets the faded can, although
    // tapOutcome() lets it toggle.
    p.opacity = f.hasKey ? 1.0 : 0.3;
  }
  return p;
}

// Either a key or a bound device is enough to toggle, whatever the subscription. The messages are
// left for the case with neither, and a server failure is named before the advice to bind.
TapOutcome tapOutcome(const HomeFacts &f) {
  if (f.busy() || f.isRegionSwitching)
    return {};
  if (f.connected() || f.hasKey || f.bound)
    return {Tap::toggle, {}};
  return {Tap::message, f.serverDown
                            ? QStringLiteral("Сервер недоступен. Подключение из кэша невозможно.")
                            : QStringLiteral("Привяжите устройство во вкладке \"Подписка\"")};
}

StatusCard statusCard(const HomeFacts &f, const VpnStats &stats) {
  if (f.connected())
    return {true, QStringLiteral("Защищено"),
            QStringLiteral("ЛираноVPN · ") + stats.timeFormatted(), QStringLiteral("ON"), false};
  const QString tapHint = QStringLiteral("Нажмите для подключения");
  if (f.connecting())
    return {false, QStringLiteral("Подключение..."), tapHint, QStringLiteral("..."), true};
  // Disconnecting ends up here too, so the card reads "OFF" as soon as closing begins.
  return {false, QStringLiteral("Не защищено"), tapHint, QStringLiteral("OFF"), false};
}

Latency latency(const std::optional<int> &pingMs) {
  if (!pingMs)
    return {QStringLiteral("..."), LatencyTone::Unmeasured};
  if (*pingMs < 0)
    return {QStringLiteral("---"), LatencyTone::Failed};
  // Each limit belongs to the slower class: 79 is Good, 80 and 149 are Fair, 150 is Slow.
  const LatencyTone tone = *pingMs < 80    ? LatencyTone::Good
                           : *pingMs < 150 ? LatencyTone::Fair
                                           : LatencyTone::Slow;
  return {QStringLiteral("%1ms").arg(*pingMs), tone};
}

AutomaticRow automaticRow(const QList<RegionInfo> &regions,
                          const std::optional<QString> &selectedCode) {
  const bool any = std::any_of(regions.begin(), regions.end(), measured);
  return {any ? QStringLiteral("Случайная страна") : QStringLiteral("Определение..."),
          !selectedCode || *selectedCode == QLatin1String("auto"), any};
}

std::optional<QString> automaticChoice(const QList<RegionInfo> &regions, quint32 random) {
  QStringList codes;
  for (const RegionInfo &region : regions)
    if (measured(region))
      codes << region.code;
  if (codes.isEmpty())
    return std::nullopt;
  // With three measured regions and a random 7, 7 % 3 = 1 picks the second. The empty case has to
  // return first, because a remainder by zero is undefined.
  return codes.at(static_cast<qsizetype>(random % static_cast<quint32>(codes.size())));
}

RegionSelector regionSelector(const HomeState &home) {
  RegionSelector s;
  const bool connected = home.vpnStatus == VpnStatus::connected;
  s.switching = home.isRegionSwitching;
  // Tested before the selection, so the region's name and badge stay hidden until the switch ends.
  if (s.switching) {
    s.text = QStringLiteral("Переключение...");
  } else if (const auto region = home.selectedRegion()) {
    s.text = region->name;
    s.badge = region->code.toUpper();
  } else {
    s.text = QStringLiteral("Выберите регион");
  }
  s.arrow = !connected && !s.switching;
  s.opens = s.arrow;
  return s;
}

CascadeCountryView builtInCascadeCountry(const QString &code) {
  for (const BuiltInCountry &c : kBuiltInCountries)
    if (code == QLatin1String(c.code))
      return {code, QString::fromUtf8(c.emoji), QString::fromUtf8(c.label)};
  return {code, QStringLiteral("🌐"), code};
}

CascadeCountryView cascadeCountryView(const QString &code, const std::optional<CascadeKeys> &keys) {
  if (keys)
    if (const auto country = keys->findCountry(code))
      return viewOf(*country);
  return builtInCascadeCountry(code);
}

QList<CascadeCountryView> cascadePickerRows(const std::optional<CascadeKeys> &keys) {
  QList<CascadeCountryView> rows;
  // The key set's countries are used alone, in their own order; "auto" is not added when the set
  // lacks it. An absent or empty set gives the built-in list.
  if (keys && !keys->countries.isEmpty()) {
    for (const CascadeCountry &country : keys->countries)
      rows << viewOf(country);
    return rows;
  }
  for (const BuiltInCountry &c : kBuiltInCountries)
    rows << builtInCascadeCountry(QString::fromLatin1(c.code));
  return rows;
}

CascadeBanner cascadeBanner(bool cascadeEnabled, const CascadeState &cascade) {
  // Countries already present hide the banner even during a reload; with none, isLoading chooses
  // between the two texts.
  if (!cascadeEnabled || (cascade.keys && !cascade.keys->countries.isEmpty()))
    return CascadeBanner::Hidden;
  return cascade.isLoading ? CascadeBanner::Updating : CascadeBanner::UpdateFailed;
}

QString cascadeBannerText(CascadeBanner banner) {
  switch (banner) {
  case CascadeBanner::Hidden:
    return {};
  case CascadeBanner::Updating:
    return QStringLiteral("Идёт обновление конфигурации серверов. Пожалуйста, подождите…");
  case CascadeBanner::UpdateFailed:
    return QStringLiteral("Не удалось обновить конфигурацию серверов. Повторите или отключите "
                          "каскадный режим в настройках.");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new banner lacks its case.
  return {};
}

QString cascadeBannerAction(CascadeBanner banner) {
  return banner == CascadeBanner::UpdateFailed ? QStringLiteral("Повторить") : QString();
}

CascadeSelector cascadeSelector(bool connected, const CascadeState &cascade) {
  CascadeSelector s;
  s.loading = cascade.isLoading;
  s.arrow = !connected && !s.loading;
  s.opens = s.arrow;
  return s;
}

ErrorBox errorBox(const std::optional<QString> &errorMessage) {
  if (!errorMessage)
    return ErrorBox::None;
  // A message that is present but empty still gives Plain; only a missing one gives None.
  return errorMessage->contains(kExpiredWord) ? ErrorBox::Expired : ErrorBox::Plain;
}

QString deviceIcon(const std::optional<QString> &deviceType) {
  const QString type = deviceType.value_or(QString());
  if (type == QLatin1String("tablet"))
    return QStringLiteral("tablet");
  if (type == QLatin1String("computer"))
    return QStringLiteral("computer");
  if (type == QLatin1String("laptop"))
    return QStringLiteral("laptop");
  if (type == QLatin1String("android_tv"))
    return QStringLiteral("tv");
  if (type == QLatin1String("other"))
    return QStringLiteral("devices");
  // Phones, missing types and unknown ones all end here.
  return QStringLiteral("smartphone");
}

UpdateDialog updateDialog(const UpdateInfo &info) {
  UpdateDialog d;
  d.mandatory = info.isMandatory;
  d.title = info.isMandatory ? QStringLiteral("Обновление обязательно")
                             : QStringLiteral("Доступно обновление");
  // Both versions go into one arg() call, so a "%2" inside the first is not taken for a
  // placeholder when the second is put in.
  d.versionLine =
      QStringLiteral("Версия %1 (у вас %2)").arg(info.latestVersion, info.currentVersion);
  d.changelog = info.changelog;
  if (info.isMandatory)
    d.notice = QStringLiteral(
        "Старая версия больше не поддерживается. Обновите приложение для продолжения работы.");
  d.later = !info.isMandatory;
  d.downloadUrl = info.downloadUrl;
  return d;
}

SupportButton supportButton(const std::optional<User> &user) {
  if (user && user->isSuperuser)
    return {QStringLiteral("support_agent"),
            QStringLiteral("qrc:/qt/qml/Lirano/Messaging/AdminChatsScreen.qml")};
  return {QStringLiteral("headset"),
          QStringLiteral("qrc:/qt/qml/Lirano/Messaging/SupportChatScreen.qml")};
}

QString lifecycleState(bool windowShown, Qt::ApplicationState state) {
  // The window is tested first, so a window not shown is "hidden" even in a suspended application.
  // An inactive application with a shown window counts as "resumed".
  if (!windowShown || state == Qt::ApplicationHidden)
    return QStringLiteral("hidden");
  if (state == Qt::ApplicationSuspended)
    return QStringLiteral("paused");
  return QStringLiteral("resumed");
}

} // namespace lirano::homescreen
