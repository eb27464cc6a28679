// lirano-cli status | connect | disconnect: talks to the running program over its local control
// channel (the same user only). Exit codes: 0 done, 1 refused (the program's message on
// standard error), 3 no program running. "status" also says whether the tunnel service runs.

#include "cli/cli_command.h"
#include "core/platform/instance_channel.h"
#include "core/platform/paths.h"
#include "core/util/json.h"
#include "core/vpn/tunnel_client.h"
#include "core/vpn/tunnel_protocol.h"

#include <QLocalSocket>

namespace lirano::cli {
namespace {

// The code 2, returned for wrong arguments, is used directly below.
constexpr int kRefused = 1;
constexpr int kNoProgram = 3;

// A missing or non-string member gives a dash, so a status line can be printed even when the
// program left the field out.
QString text(const Json &j, const char *key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string())
    return QStringLiteral("—");
  return fromStd(it->get<std::string>());
}

// Missing and non-boolean members count as false, so an answer without "ok" is treated as a
// refusal.
bool flag(const Json &j, const char *key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

QString yesNo(bool v) {
  return v ? QStringLiteral("да") : QStringLiteral("нет");
}

// Any state not named here reads as disconnected, including the dash that text() gives when the
// member is missing.
QString stateText(const QString &state) {
  if (state == QLatin1String("connected"))
    return QStringLiteral("подключено");
  if (state == QLatin1String("connecting"))
    return QStringLiteral("подключение");
  if (state == QLatin1String("disconnecting"))
    return QStringLiteral("отключение");
  if (state == QLatin1String("error"))
    return QStringLiteral("ошибка");
  return QStringLiteral("отключено");
}

// Callers take an empty result to mean that no program is running and end with code 3.
QCoro::Task<std::optional<Json>> ask(const char *command, Millis limit) {
  const Paths paths = Paths::detect();
  // A named request: GCC 12 rejects a braced list inside a co_await expression.
  Json request = Json::object();
  request["command"] = command;
  co_return co_await askRunningInstance(instanceChannelName(paths), std::move(request), limit);
}

// The tunnel service's answer to "status"; nullopt when none answers.
std::optional<tunnel::EngineState> tunnelState() {
  // Uses the blocking socket calls, so no event loop is needed, but the thread waits here: up to 2
  // seconds to connect and up to 3 seconds for each piece of the reply.
  QLocalSocket socket;
  socket.connectToServer(tunnel::address());
  if (!socket.waitForConnected(2000))
    return std::nullopt;
  tunnel::Request request;
  request.command = tunnel::Command::status;
  request.id = 1;
  const std::string line = tunnel::encodeRequest(request);
  socket.write(line.data(), qint64(line.size()));
  QByteArray received;
  // The reply can arrive in pieces, so reading goes on until a newline is in. A time-out or a
  // closed connection ends the loop too, and then the missing newline makes the result empty.
  while (!received.contains('\n') && socket.waitForReadyRead(3000))
    received += socket.readAll();
  const qsizetype end = received.indexOf('\n');
  if (end < 0)
    return std::nullopt;
  // Only the first line is decoded; later bytes are ignored. The view points into `received`,
  // which has to stay unchanged until decoding is done.
  const auto message =
      tunnel::decodeMessage(std::string_view(received.constData(), std::size_t(end)));
  // A message of another kind is not an answer to the request, so it counts the same as no answer.
  if (!message || message->kind != tunnel::Message::Kind::reply)
    return std::nullopt;
  return message->state;
}

// Tells three cases apart: no answer from the service, a service with its engine running, and a
// service that is up while no tunnel runs.
QString serviceText(const std::optional<tunnel::EngineState> &state) {
  if (!state)
    return TunnelClient::kServiceMissing;
  return state->running ? QStringLiteral("запущена, туннель работает") : QStringLiteral("запущена");
}

QCoro::Task<int> noProgram() {
  err() << "ЛираноVPN не запущен.\n";
  co_return kNoProgram;
}

QCoro::Task<int> runStatus(QStringList args) {
  if (!args.isEmpty()) {
    err() << "usage: lirano-cli status\n";
    co_return 2;
  }
  // Asked before the program, because the service line is printed whether or not the program
  // answers.
  const auto service = tunnelState();
  const auto answer = co_await ask("status", Millis(10000));
  // With no program both lines go to standard error and standard output stays empty, so a script
  // reading it gets no partial status.
  if (!answer) {
    const int code = co_await noProgram();
    err() << "Служба:         " << serviceText(service) << "\n";
    co_return code;
  }
  const Json &s = *answer;
  if (!flag(s, "ok")) {
    err() << text(s, "message") << "\n";
    co_return kRefused;
  }
  out() << "Вход выполнен:  " << yesNo(flag(s, "signed_in"));
  // The type is checked here because text() would otherwise put a dash in the brackets.
  if (flag(s, "signed_in") && s.contains("account") && s["account"].is_string())
    out() << " (" << text(s, "account") << ")";
  out() << "\n";
  out() << "Устройство:     " << (flag(s, "bound") ? "привязано" : "не привязано") << "\n";
  const QString state = text(s, "state");
  out() << "Состояние:      " << stateText(state) << "\n";
  out() << "Регион:         " << text(s, "region") << "\n";
  out() << "Сервер:         " << text(s, "server") << "\n";
  out() << "Резервный:      " << yesNo(flag(s, "fallback"));
  if (s.contains("fallback_message"))
    out() << " (" << text(s, "fallback_message") << ")";
  out() << "\n";
  out() << "Длительность:   " << text(s, "duration") << "\n";
  out() << "Трафик:         ↑ " << text(s, "upload") << "  ↓ " << text(s, "download") << "\n";
  out() << "Служба:         " << serviceText(service) << "\n";
  // An error in the status is only shown; the code is still 0, since the question itself was
  // answered.
  if (s.contains("error"))
    out() << "Ошибка:         " << text(s, "error") << "\n";
  co_return 0;
}

// The coroutine keeps only the pointer, so `command` has to outlive it; the two callers pass
// string literals.
QCoro::Task<int> runAction(const char *command, QStringList args) {
  if (!args.isEmpty()) {
    err() << "usage: lirano-cli " << command << "\n";
    co_return 2;
  }
  // A connect waits for the engine's start (up to its own time-outs).
  const auto answer = co_await ask(command, Millis(90000));
  if (!answer)
    co_return co_await noProgram();
  // The program's message is printed either way: on standard error with code 1 for a refusal, on
  // standard output with code 0 when done.
  if (!flag(*answer, "ok")) {
    err() << text(*answer, "message") << "\n";
    co_return kRefused;
  }
  out() << text(*answer, "message") << "\n";
  co_return 0;
}

// A registered command receives only its arguments, so these two wrappers supply the word to send.
QCoro::Task<int> runConnect(QStringList args) {
  co_return co_await runAction("connect", std::move(args));
}
QCoro::Task<int> runDisconnect(QStringList args) {
  co_return co_await runAction("disconnect", std::move(args));
}

} // namespace

LIRANO_CLI_COMMAND(status, "status",
                   QStringLiteral("print the running program's state (0 ok, 3 not running)"),
                   runStatus);
LIRANO_CLI_COMMAND(connect, "connect",
                   QStringLiteral("ask the running program to connect (0 done, 1 refused, 3 not "
                                  "running)"),
                   runConnect);
LIRANO_CLI_COMMAND(disconnect, "disconnect",
                   QStringLiteral("ask the running program to disconnect (0 done, 1 refused, 3 "
                                  "not running)"),
                   runDisconnect);

} // namespace lirano::cli
