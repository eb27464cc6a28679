/*
 * Chooses the texts of the settings screen from plain values, without touching settings or sending
 * signals itself. Two results also steer behaviour: RefreshCard says whether a tap may open the
 * dialog, and DomainInput says whether a typed domain is ignored, refused or added. The caller
 * carries out that decision.
 */
#include "ui/settings/logic/settings_texts.h"

namespace lirano::settings_texts {

// Both bypass messages mention the next connection; for ad blocking and strict routing only the
// "on" message does.
QString toggleMessage(Toggle toggle, bool on) {
  switch (toggle) {
  case Toggle::bypassRussianDomains:
    return on ? QStringLiteral("Прямое подключение включено. Применится при следующем подключении.")
              : QStringLiteral(
                    "Прямое подключение выключено. Применится при следующем подключении.");
  case Toggle::autoFallback:
    return on ? QStringLiteral("Автопереключение включено")
              : QStringLiteral("Автопереключение выключено");
  case Toggle::cascade:
    return on ? QStringLiteral("Каскадное подключение включено")
              : QStringLiteral("Каскадное подключение выключено");
  case Toggle::adBlocking:
    return on ? QStringLiteral("Фильтрация включена. Применится при следующем подключении.")
              : QStringLiteral("Фильтрация выключена.");
  case Toggle::strictRoute:
    return on ? QStringLiteral(
                    "Строгая маршрутизация включена. Применится при следующем подключении.")
              : QStringLiteral("Строгая маршрутизация выключена.");
  }
  // Every listed switch returns above, so only a value outside the enum gets here.
  return {};
}

QString processCardSubtitle(SplitTunnelMode mode, int count) {
  switch (mode) {
  case SplitTunnelMode::exclude:
    return QStringLiteral("Исключено: %1 процессов").arg(count);
  case SplitTunnelMode::include:
    return QStringLiteral("Только: %1 процессов").arg(count);
  case SplitTunnelMode::disabled:
    break;
  }
  // Reached for the disabled mode, where the count plays no part.
  return QStringLiteral("Выключено");
}

// The results are filled by position: icon, title, subtitle, opensDialog. The first three are all
// strings, so swapping two would still compile. The false in the loading form is what keeps a tap
// from asking for a second refresh.
RefreshCard refreshCard(bool loading) {
  const QString subtitle = QStringLiteral("Может занять до 1.5 минут.");
  if (loading)
    return {QStringLiteral("hourglass"),
            QStringLiteral("Идёт обновление конфигурации серверов\u2026"), subtitle, false};
  return {QStringLiteral("refresh"), QStringLiteral("Обновить конфигурацию серверов"), subtitle,
          true};
}

QString refreshStartedMessage() {
  return QStringLiteral("Обновление конфигурации запущено. Может занять до 1.5 минут.");
}

DomainInput domainInput(const QString &typed) {
  const QString domain = typed.trimmed();
  // Must come before the dot test: an empty text has 0 dots and size 0, so it would be refused
  // with a message instead of ignored.
  if (domain.isEmpty())
    return {};
  // "." or "..": once the configuration drops the leading dot nothing names a site, and an
  // empty suffix would match every site.
  if (domain.count(u'.') == domain.size())
    return {DomainInput::Action::refuse, {}, QStringLiteral("Введите домен, например example.com")};
  // Only surrounding spaces are gone: ".example.com" has 2 dots in 12 characters, passes the test
  // and keeps its leading dot here.
  return {DomainInput::Action::add, domain, {}};
}

QString versionFooter(const std::optional<QString> &version, const std::optional<QString> &build) {
  if (!version || !build || version->isEmpty() || build->isEmpty())
    return {};
  // The two-argument arg() fills both places in one pass, so a "%2" inside the version would not
  // be replaced.
  return QStringLiteral("ЛираноVPN %1 (%2)").arg(*version, *build);
}

} // namespace lirano::settings_texts
