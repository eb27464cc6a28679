#include "core/vpn/tunnel_protocol.h"

#include "core/util/json.h"

#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <limits>

namespace lirano::tunnel {

// On Windows Qt puts the pipe prefix before a bare name; elsewhere a path that starts with "/" is
// used as it stands. TunnelClient compares its address with this one to decide whether the system
// service must be at the other end.
QString defaultAddress() {
#ifdef Q_OS_WIN
  return QStringLiteral("LiranoTunnel"); // \\.\pipe\LiranoTunnel
#else
  return QStringLiteral("/run/lirano-tunnel/tunnel.sock");
#endif
}

QString address() {
  // A variable that is set but empty counts as not set.
  const QString over = qEnvironmentVariable("LIRANO_TUNNEL_ADDRESS");
  return over.isEmpty() ? defaultAddress() : over;
}

namespace {

// A key a client sent, cut short and stripped of control characters for a message.
QString shownKey(const std::string &key) {
  // The cut is at 40 bytes, not characters: a key of 30 Cyrillic letters (60 bytes) shows its
  // first 20. A character split by the cut becomes a replacement character. Format characters go
  // as well as control ones, since they can reorder the text shown.
  QString s = QString::fromUtf8(key.data(), qsizetype(std::min<std::size_t>(key.size(), 40)));
  for (QChar &c : s)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      c = u'?';
  return s;
}

// The first key of `object` not in `allowed`.
std::optional<std::string> strayKey(const Json &object,
                                    std::initializer_list<const char *> allowed) {
  // `object` must be a JSON object, because key() throws on an array's iterator. The callers test
  // is_object() first.
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char *k : allowed)
      known = known || it.key() == k;
    if (!known)
      return it.key();
  }
  return std::nullopt;
}

// Appends to `out` and can leave it half filled on failure, so it needs an empty list and a caller
// that drops the result when it returns false. An empty array is accepted.
bool toStringList(const Json &j, QStringList *out) {
  if (!j.is_array())
    return false;
  out->reserve(qsizetype(j.size()));
  for (const auto &item : j) {
    if (!item.is_string())
      return false;
    out->append(fromStd(item.get_ref<const std::string &>()));
  }
  return true;
}

// A cached list as the builder takes it; false when present and malformed. Absent or null is
// no list.
bool toCachedList(Json &j, std::optional<CachedDomainList> *out) {
  // `out` is left untouched here, so null means no list, while {"domains":[]} is refused below.
  if (j.is_null())
    return true;
  if (!j.is_object() || strayKey(j, {"domains", "regex"}))
    return false;
  CachedDomainList list;
  auto domains = j.find("domains");
  if (domains == j.end() || !isStringArray(*domains) || domains->empty())
    return false;
  // Moved, not copied, as a list can be very large. This empties the array inside the caller's
  // document, which must not read it again.
  list.domains = std::move(*domains);
  if (auto regex = j.find("regex"); regex != j.end()) {
    if (!isStringArray(*regex))
      return false;
    list.regex = std::move(*regex);
  }
  *out = std::move(list);
  return true;
}

// Fills `routing` from the object; the name of the first bad field otherwise.
std::optional<QString> toRouting(const Json &j, VpnRoutingOptions *routing) {
  if (!j.is_object())
    return QStringLiteral("routing");
  if (auto stray =
          strayKey(j, {"bypass_russian_domains", "custom_bypass_domains", "blocked_domains",
                       "ad_blocking", "strict_route", "excluded_processes", "included_processes"}))
    return QStringLiteral("routing.") + shownKey(*stray);
  // False both for a missing key and for a wrong type, so the two get the same refusal. The number
  // 1 does not pass as true.
  const auto flag = [&](const char *key, bool *out) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_boolean())
      return false;
    *out = it->get<bool>();
    return true;
  };
  const auto list = [&](const char *key, QStringList *out) {
    const auto it = j.find(key);
    return it != j.end() && toStringList(*it, out);
  };
  // The tables are walked in order and the first bad entry is reported: without "ad_blocking" the
  // result is "routing.ad_blocking". The flags are checked before the lists.
  const std::pair<const char *, bool *> flags[] = {
      {"bypass_russian_domains", &routing->bypassRussianDomains},
      {"ad_blocking", &routing->adBlocking},
      {"strict_route", &routing->strictRoute}};
  for (const auto &[key, out] : flags)
    if (!flag(key, out))
      return QStringLiteral("routing.") + QLatin1String(key);
  const std::pair<const char *, QStringList *> lists[] = {
      {"custom_bypass_domains", &routing->customBypassDomains},
      {"blocked_domains", &routing->blockedDomains},
      {"excluded_processes", &routing->excludedProcesses},
      {"included_processes", &routing->includedProcesses}};
  for (const auto &[key, out] : lists)
    if (!list(key, out))
      return QStringLiteral("routing.") + QLatin1String(key);
  return std::nullopt;
}

Json stringArray(const QStringList &list) {
  Json a = Json::array();
  auto &items = a.get_ref<Json::array_t &>();
  items.reserve(std::size_t(list.size()));
  for (const QString &s : list)
    items.emplace_back(s.toStdString());
  return a;
}

Json stateJson(const EngineState &s) {
  return Json{{"running", s.running}, {"starting", s.starting}, {"active", s.active}};
}

std::string line(const Json &j) {
  // Compact output escapes a line break inside a string as \n, so the only raw one is the end mark
  // added below. Invalid UTF-8 is replaced; the default error handler would throw.
  std::string out = j.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += '\n';
  return out;
}

// These names must match the ones decodeRequest() compares with. The return after the switch
// covers a value outside the enum.
const char *commandName(Command c) {
  switch (c) {
  case Command::start:
    return "start";
  case Command::stop:
    return "stop";
  case Command::status:
    return "status";
  case Command::stats:
    return "stats";
  }
  return "status";
}

} // namespace

// The id is read before the other fields, so that later refusals can carry it and the window can
// match them to a waiting request. Refusals up to that point have no id. A line of exactly
// kMaxRequestBytes is still accepted.
std::variant<Request, Refusal> decodeRequest(std::string_view text) {
  if (text.size() > kMaxRequestBytes)
    return Refusal{std::nullopt, text::tooLong};
  Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded())
    return Refusal{std::nullopt, text::notJson};
  if (!j.is_object())
    return Refusal{std::nullopt, text::notObject};

  Request request;
  const auto id = j.find("id");
  // The parser stores non-negative integers as unsigned and negative ones as signed, so both ends
  // of the range need a test. 0 to 9223372036854775807 passes; -1, 9223372036854775808 and 1.0 are
  // refused.
  if (id == j.end() || !(id->is_number_unsigned() || id->is_number_integer()) ||
      (id->is_number_integer() && id->get<qint64>() < 0) ||
      (id->is_number_unsigned() &&
       id->get<quint64>() > quint64(std::numeric_limits<qint64>::max())))
    return Refusal{std::nullopt, text::badId};
  request.id = id->is_number_unsigned() ? qint64(id->get<quint64>()) : id->get<qint64>();
  const auto refuse = [&](const QString &message) { return Refusal{request.id, message}; };

  const auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string())
    return refuse(text::badField.arg(QStringLiteral("cmd")));
  const std::string &name = cmd->get_ref<const std::string &>();
  // These commands take no arguments, so a "stop" that carries a "link" is refused, not run with
  // the link ignored.
  if (name == "stop" || name == "status" || name == "stats") {
    if (auto stray = strayKey(j, {"cmd", "id"}))
      return refuse(text::unknownField.arg(shownKey(*stray)));
    request.command = name == "stop"     ? Command::stop
                      : name == "status" ? Command::status
                                         : Command::stats;
    return request;
  }
  if (name != "start")
    return refuse(text::unknownCommand);

  request.command = Command::start;
  if (auto stray = strayKey(j, {"cmd", "id", "link", "routing", "bypass_ru_list", "adblock_list"}))
    return refuse(text::unknownField.arg(shownKey(*stray)));
  const auto link = j.find("link");
  if (link == j.end() || !link->is_string())
    return refuse(text::badField.arg(QStringLiteral("link")));
  // Only the type is checked here; TunnelServer parses the link itself before it starts anything.
  request.start.link = fromStd(link->get_ref<const std::string &>());
  const auto routing = j.find("routing");
  if (routing == j.end())
    return refuse(text::badField.arg(QStringLiteral("routing")));
  if (auto bad = toRouting(*routing, &request.start.routing))
    return refuse(text::badField.arg(*bad));
  // The list is moved out of `j`. A refusal halfway does no harm, since `j` and `request` are
  // local.
  if (auto it = j.find("bypass_ru_list");
      it != j.end() && !toCachedList(*it, &request.start.bypassRuList))
    return refuse(text::badField.arg(QStringLiteral("bypass_ru_list")));
  if (auto it = j.find("adblock_list");
      it != j.end() && !toCachedList(*it, &request.start.adblockList))
    return refuse(text::badField.arg(QStringLiteral("adblock_list")));
  return request;
}

std::string encodeRequest(const Request &request) {
  Json j{{"cmd", commandName(request.command)}, {"id", request.id}};
  if (request.command == Command::start) {
    const StartRequest &s = request.start;
    const VpnRoutingOptions &r = s.routing;
    j["link"] = s.link.toStdString();
    j["routing"] = Json{{"bypass_russian_domains", r.bypassRussianDomains},
                        {"custom_bypass_domains", stringArray(r.customBypassDomains)},
                        {"blocked_domains", stringArray(r.blockedDomains)},
                        {"ad_blocking", r.adBlocking},
                        {"strict_route", r.strictRoute},
                        {"excluded_processes", stringArray(r.excludedProcesses)},
                        {"included_processes", stringArray(r.includedProcesses)}};
    const auto list = [](const std::optional<CachedDomainList> &l) {
      return l ? Json{{"domains", l->domains}, {"regex", l->regex}} : Json(nullptr);
    };
    // A list that is not sent is written as null, which decodeRequest() reads as no list.
    j["bypass_ru_list"] = list(s.bypassRuList);
    j["adblock_list"] = list(s.adblockList);
  }
  return line(j);
}

std::string encodeStatusEvent(const QString &status, const EngineState &state) {
  return line(
      Json{{"event", "status"}, {"status", status.toStdString()}, {"state", stateJson(state)}});
}

std::string encodeHealthLine(const QString &text) {
  return line(Json{{"event", "health"}, {"line", text.toStdString()}});
}

std::string encodeReply(qint64 id, const EngineState &state,
                        const std::optional<TrafficStats> &stats) {
  Json j{{"reply", id}, {"ok", true}, {"state", stateJson(state)}};
  // The three fields are written together, because decodeMessage() takes them only as a set.
  if (stats) {
    j["tx"] = stats->tx;
    j["rx"] = stats->rx;
    j["connected_ms"] = stats->connectedMs;
  }
  return line(j);
}

std::string encodeRefusal(const Refusal &refusal) {
  Json j{{"ok", false}, {"message", refusal.message.toStdString()}};
  if (refusal.id)
    j["reply"] = *refusal.id;
  return line(j);
}

// Returns nullopt for a bad line, which TunnelClient logs and skips while keeping the connection.
std::optional<Message> decodeMessage(std::string_view text) {
  if (text.size() > kMaxMessageBytes)
    return std::nullopt;
  const Json j = Json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return std::nullopt;
  const auto str = [&](const char *key) -> std::optional<QString> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
      return std::nullopt;
    return fromStd(it->get_ref<const std::string &>());
  };
  // A flag that is missing or not a boolean counts as false: {"running":true} gives running alone.
  const auto boolIn = [](const Json &o, const char *key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_boolean() && it->get<bool>();
  };
  const auto state = [&]() -> std::optional<EngineState> {
    const auto it = j.find("state");
    if (it == j.end() || !it->is_object())
      return std::nullopt;
    return EngineState{boolIn(*it, "running"), boolIn(*it, "starting"), boolIn(*it, "active")};
  };
  const auto integer = [&](const char *key) -> std::optional<qint64> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
      return std::nullopt;
    return it->get<qint64>();
  };

  Message m;
  // Tested first, so a line with a string "event" is never read as a reply, even if it also has
  // "ok".
  if (const auto event = str("event")) {
    if (*event == QLatin1String("status")) {
      const auto status = str("status");
      const auto s = state();
      if (!status || !s)
        return std::nullopt;
      m.kind = Message::Kind::status;
      m.text = *status;
      m.state = *s;
      return m;
    }
    if (*event == QLatin1String("health")) {
      const auto l = str("line");
      if (!l)
        return std::nullopt;
      m.kind = Message::Kind::health;
      m.text = *l;
      return m;
    }
    return std::nullopt;
  }
  const auto ok = j.find("ok");
  if (ok == j.end() || !ok->is_boolean())
    return std::nullopt;
  // May stay empty for a refusal, which the client then only logs. A successful reply needs it, as
  // well as a state.
  m.id = integer("reply");
  if (!ok->get<bool>()) {
    m.kind = Message::Kind::refusal;
    m.text = str("message").value_or(QString());
    return m;
  }
  const auto s = state();
  if (!m.id || !s)
    return std::nullopt;
  m.kind = Message::Kind::reply;
  m.state = *s;
  const auto tx = integer("tx");
  const auto rx = integer("rx");
  const auto ms = integer("connected_ms");
  // With one of the three missing, the reply still counts but has no stats, and getTrafficStats()
  // falls back to default ones.
  if (tx && rx && ms)
    m.stats = TrafficStats{*tx, *rx, *ms};
  return m;
}

} // namespace lirano::tunnel
