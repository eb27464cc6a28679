#pragma once

// The line protocol between the window and the tunnel service: one JSON object per line (UTF-8,
// "\n" ends it), no line longer than kMaxRequestBytes.
//
// Window -> service (every request has a non-negative integer "id", answered once):
//   {"cmd":"start","id":1,"link":"vless://...","routing":{...},"bypass_ru_list":{...},
//    "adblock_list":{...}}
//     "routing": "bypass_russian_domains", "ad_blocking", "strict_route" (booleans),
//       "custom_bypass_domains", "blocked_domains", "excluded_processes",
//       "included_processes" (arrays of strings); all required.
//     "bypass_ru_list", "adblock_list": the server's cached lists, each absent, null or
//       {"domains":[strings, at least one], "regex":[strings]} ("regex" may be absent).
//   {"cmd":"stop","id":2}   {"cmd":"status","id":3}   {"cmd":"stats","id":4}
// Unknown keys, wrong types, an "id" that is not a non-negative integer: refused.
//
// Service -> window:
//   {"event":"status","status":"started","state":{...}}   the engine's status events
//   {"event":"health","line":"START: begin"}               health log lines
//   {"reply":1,"ok":true,"state":{...}}                    a request done ("stats" adds "tx",
//                                                          "rx", "connected_ms")
//   {"reply":1,"ok":false,"message":"..."}                 a request refused ("reply" is absent
//                                                          when the line had no readable id)
//   "state": {"running":bool,"starting":bool,"active":bool}, the engine's state after the step.

#include "core/vpn/singbox_config.h"
#include "core/vpn/vpn_routing_options.h"
#include "core/vpn/vpn_state.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lirano::tunnel {

// A start carries the user's routing lists (up to a few hundred thousand domains) and the two
// server lists: 64 MiB holds 200,000 domains of the longest legal length with room to spare.
inline constexpr std::size_t kMaxRequestBytes = std::size_t(64) * 1024 * 1024;
// What the service sends is small: an event, a log line, a reply.
inline constexpr std::size_t kMaxMessageBytes = std::size_t(1) * 1024 * 1024;

// The service's fixed address on this system; LIRANO_TUNNEL_ADDRESS (a socket path or a pipe
// name) replaces it for the service and the window alike.
QString defaultAddress();
QString address();

enum class Command { start, stop, status, stats };

struct StartRequest {
  QString link;
  VpnRoutingOptions routing;
  std::optional<CachedDomainList> bypassRuList;
  std::optional<CachedDomainList> adblockList;
};

struct Request {
  Command command = Command::status;
  qint64 id = 0;
  StartRequest start; // for Command::start
};

struct Refusal {
  std::optional<qint64> id;
  QString message;
};

// A request line (without its "\n") -> the request, or why it is refused. Pure; never throws.
std::variant<Request, Refusal> decodeRequest(std::string_view line);
// The line for a request, "\n" included.
std::string encodeRequest(const Request &request);

struct EngineState {
  bool running = false;
  bool starting = false;
  bool active = false;
  bool operator==(const EngineState &) const = default;
};

std::string encodeStatusEvent(const QString &status, const EngineState &state);
std::string encodeHealthLine(const QString &line);
std::string encodeReply(qint64 id, const EngineState &state,
                        const std::optional<TrafficStats> &stats = std::nullopt);
std::string encodeRefusal(const Refusal &refusal);

// What the window reads from the service.
struct Message {
  enum class Kind { status, health, reply, refusal };
  Kind kind = Kind::status;
  QString text; // the status event, the health line, or the refusal's message
  std::optional<qint64> id;
  EngineState state;
  std::optional<TrafficStats> stats;
};

// nullopt for a line that is not one of the messages above. Pure; never throws.
std::optional<Message> decodeMessage(std::string_view line);

// The refusals' texts.
namespace text {
inline const QString notJson = QStringLiteral("Служба ЛираноVPN не поняла запрос (это не JSON).");
inline const QString notObject =
    QStringLiteral("Служба ЛираноVPN не поняла запрос (ожидался объект JSON).");
inline const QString badId = QStringLiteral("Служба ЛираноVPN отклонила запрос: нет номера «id».");
inline const QString unknownCommand = QStringLiteral("Служба ЛираноVPN не знает такой команды.");
inline const QString badField =
    QStringLiteral("Служба ЛираноVPN отклонила запрос: поле «%1» отсутствует или неверного типа.");
inline const QString unknownField =
    QStringLiteral("Служба ЛираноVPN отклонила запрос: лишнее поле «%1».");
inline const QString tooLong = QStringLiteral("Запрос к службе ЛираноVPN слишком длинный.");
inline const QString ownedByOther =
    QStringLiteral("Туннелем сейчас управляет другое окно ЛираноVPN (возможно, другого "
                   "пользователя). Закройте его или отключите VPN в нём и повторите попытку.");
// The link is refused with the engine's own text, as before the split.
inline const QString badLink = QStringLiteral("Failed to parse VLESS URI");
} // namespace text

} // namespace lirano::tunnel
