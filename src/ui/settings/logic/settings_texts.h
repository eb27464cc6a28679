#pragma once

#include "core/vpn/vpn_routing_options.h"

#include <QString>

#include <optional>

namespace lirano::settings_texts {

// The switches of the settings screen.
enum class Toggle { bypassRussianDomains, autoFallback, cascade, adBlocking, strictRoute };

// The snack bar a switch shows for its new value, and how long (all switches: 2 s).
QString toggleMessage(Toggle toggle, bool on);
constexpr int toggleMessageMs = 2000;

// The per-process card's subtitle: "Выключено", "Исключено: 3 процессов", "Только: 1 процессов".
QString processCardSubtitle(SplitTunnelMode mode, int count);

// The cascade refresh card in its two forms.
struct RefreshCard {
  QString icon;
  QString title;
  QString subtitle;
  bool opensDialog = false;
};
RefreshCard refreshCard(bool loading);
QString refreshStartedMessage();
constexpr int refreshStartedMessageMs = 4000;

// A domain typed into one of the two domain inputs.
struct DomainInput {
  enum class Action {
    ignore, // nothing typed: the field keeps its text
    refuse, // no domain at all (only dots): the field keeps its text, `message` says why
    add     // `domain` goes to the list and the field is cleared
  };
  Action action = Action::ignore;
  QString domain;
  QString message;
};
DomainInput domainInput(const QString &typed);
constexpr int refusalMessageMs = 4000;

// "ЛираноVPN 1.4.2 (27)"; empty while either part is unknown.
QString versionFooter(const std::optional<QString> &version, const std::optional<QString> &build);

} // namespace lirano::settings_texts
