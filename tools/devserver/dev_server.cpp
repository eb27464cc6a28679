/*
 * Takes each request from the HTTP front through logging, fault selection and optional latency,
 * and then answers it from the health status or the API. Requests under the control prefix leave
 * that path at once: they are not logged, counted, delayed or failed, so a test can still steer
 * the server while faults are active. The fault setters can be called directly or through a
 * control request, and both ways change the same per-path tables. Those tables are read when a
 * request arrives, so a change affects later requests.
 */
#include "dev_server.h"

#include "dev_api.h"
#include "dev_database.h"
#include "http_exchange.h"
#ifdef LIRANO_DEVSERVER_PLAIN_HTTP
#include "plain_http_front.h"
#else
#include "http_front.h"
#endif

#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>

namespace lirano::dev {

namespace {

const QString kControlPrefix = QStringLiteral("/_control/");

// Header names are lower-cased so that a lookup in the log need not care how the client wrote
// them. If a header is repeated, the last value stays, because insert replaces the earlier one.
QJsonObject logEntry(const HttpRequestData &r) {
  QJsonObject headers;
  for (const auto &[key, value] : r.headers)
    headers.insert(QString::fromLatin1(key).toLower(), QString::fromUtf8(value));
  return QJsonObject{{"method", QString::fromLatin1(r.method)},
                     {"path", r.path},
                     {"query", r.query.toString(QUrl::FullyDecoded)},
                     {"headers", headers},
                     {"body", QString::fromUtf8(r.body)}};
}

} // namespace

// The database is built from m_options, so that member must be declared, and thus initialized,
// before m_db. The API gets the port through a callback because the port is still 0 here and
// becomes known in listen().
DevServer::DevServer(DevServerOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_db(std::make_unique<DevDatabase>(m_options)),
      m_front(std::make_unique<DevHttpFront>(this)) {
  m_api = std::make_unique<DevApi>(*m_db, m_options, [this] { return port(); });
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full definitions.
DevServer::~DevServer() = default;

bool DevServer::listen(quint16 port) {
  if (!m_db->isOpen())
    return false;
  auto *tcp = new BodyCapTcpServer(m_front.get());
  if (!tcp->listen(QHostAddress::LocalHost, port)) {
    // The front is the parent of this socket server, so without the delete each failed attempt
    // would stay alive until the front is destroyed.
    delete tcp;
    return false;
  }
  m_front->bind(tcp);
  // Read back from the socket server because a requested port of 0 lets the system choose one.
  m_port = tcp->serverPort();
  return m_port != 0;
}

quint16 DevServer::port() const {
  return m_port;
}

QString DevServer::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString DevServer::uploadUrl() const {
  return baseUrl() + DevApi::kUploadPrefix;
}

void DevServer::setHealthStatus(int status) {
  m_healthStatus = status;
}

// A value of 0 or less removes the entry, and the path then falls back to the "*" latency. With
// "*" at 200 and "/a" at 50, setting "/a" to 0 makes it wait 200 ms, not 0.
void DevServer::setLatency(const QString &path, int ms) {
  if (ms > 0)
    m_latency.insert(path, ms);
  else
    m_latency.remove(path);
}

// Replaces the pending count instead of adding to it: a call with 3 followed by a call with 1
// leaves one failure. Pending drops for the same path are kept, and handle() uses those up first.
void DevServer::failNext(const QString &path, int count, int status) {
  auto &f = m_faults[path];
  f.failCount = qMax(0, count);
  f.failStatus = status;
}

void DevServer::dropNext(const QString &path, int count, bool beforeAnswer) {
  m_faults[path].dropCount = qMax(0, count);
  m_faults[path].dropBeforeAnswer = beforeAnswer;
}

void DevServer::setAccessTokenLifetime(int seconds) {
  m_options.accessTokenLifetimeSec = seconds;
}

void DevServer::setProvisioningDelay(int seconds) {
  m_options.provisioningDelaySec = seconds;
}

void DevServer::resetFaults() {
  m_healthStatus = 200;
  m_latency.clear();
  m_faults.clear();
}

int DevServer::requestCount(const QString &path) const {
  return m_counts.value(path);
}

QList<QJsonObject> DevServer::requestLog() const {
  return m_log;
}

QList<QJsonObject> DevServer::requestLog(const QString &path) const {
  QList<QJsonObject> out;
  for (const QJsonObject &e : m_log)
    if (e.value(QStringLiteral("path")).toString() == path)
      out.append(e);
  return out;
}

void DevServer::clearRequestLog() {
  m_log.clear();
  m_counts.clear();
}

void DevServer::handle(const std::shared_ptr<HttpExchange> &exchange) {
  const auto &r = exchange->request;
  if (r.path.startsWith(kControlPrefix)) {
    if (!handleControl(exchange))
      exchange->answer(HttpAnswer::detail(404, QStringLiteral("Not Found")));
    return;
  }
  m_log.append(logEntry(r));
  m_counts[r.path] += 1;

  // Faults are decided on arrival so that the N-th request gets the N-th fault even when
  // answers are delayed.
  enum class Action { Serve, Fail, Drop } action = Action::Serve;
  int failStatus = 0;
  bool dropBeforeAnswer = false;
  // The exact path is checked before "*", and one request uses up at most one fault. An entry
  // whose counts are both 0 does not stop the search. With one failure set for "/a" and one for
  // "*", the first request to "/a" takes its own and the second takes the shared one.
  for (const QString &key : {r.path, QStringLiteral("*")}) {
    auto it = m_faults.find(key);
    if (it == m_faults.end())
      continue;
    if (it->dropCount > 0) {
      --it->dropCount;
      action = Action::Drop;
      dropBeforeAnswer = it->dropBeforeAnswer;
      break;
    }
    if (it->failCount > 0) {
      --it->failCount;
      action = Action::Fail;
      failStatus = it->failStatus;
      break;
    }
  }
  // An exact entry wins over "*", even when it is shorter. With neither set the result is 0.
  const int latency = m_latency.value(r.path, m_latency.value(QStringLiteral("*")));

  // The captured shared_ptr keeps the exchange alive during the wait, and the fault is captured by
  // value, so resetFaults() cannot change a decision already made. A served request runs its API
  // call only after the delay, so it sees the data as it is then.
  auto finish = [this, exchange, action, failStatus, dropBeforeAnswer] {
    switch (action) {
    case Action::Drop:
      exchange->drop(dropBeforeAnswer);
      break;
    case Action::Fail:
      exchange->answer(HttpAnswer::detail(failStatus, QStringLiteral("Injected failure")));
      break;
    case Action::Serve:
      dispatch(exchange);
      break;
    }
  };
  // Never answer from inside the socket's read handler when dropping: the HTTP front is still
  // using the socket there.
  if (latency > 0 || action == Action::Drop)
    QTimer::singleShot(latency, this, finish);
  else
    finish();
}

// The health status is read when the answer is sent, so a change made while the request was
// waiting applies to it.
void DevServer::dispatch(const std::shared_ptr<HttpExchange> &exchange) {
  const auto &r = exchange->request;
  if (r.path == QStringLiteral("/health") ||
      r.path == DevApi::kUploadPrefix + QStringLiteral("/health")) {
    exchange->answer(HttpAnswer::json(m_healthStatus, QJsonObject{{"status", "ok"}}));
    return;
  }
  exchange->answer(m_api->route(r));
}

// Returns false only for an unknown operation, with nothing answered yet, so that handle() sends
// the 404. A refused peer counts as handled because its 403 has already gone out. As an example,
// "/_control/fail?path=/health&count=2" gives the operation "fail" and makes the next two requests
// to "/health" answer 500.
bool DevServer::handleControl(const std::shared_ptr<HttpExchange> &exchange) {
  const auto &r = exchange->request;
  if (!r.peer.isLoopback()) {
    exchange->answer(HttpAnswer::detail(403, QStringLiteral("Forbidden")));
    return true;
  }
  const QString op = r.path.mid(kControlPrefix.size());
  const QString path = r.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
  // A missing argument and one that is not a number both give the fallback.
  auto intArg = [&r](const char *name, int fallback) {
    bool ok = false;
    const int v = r.query.queryItemValue(QString::fromLatin1(name)).toInt(&ok);
    return ok ? v : fallback;
  };
  if (op == QStringLiteral("health"))
    setHealthStatus(intArg("status", 200));
  else if (op == QStringLiteral("latency"))
    setLatency(path, intArg("ms", 0));
  else if (op == QStringLiteral("fail"))
    failNext(path, intArg("count", 1), intArg("status", 500));
  else if (op == QStringLiteral("drop"))
    dropNext(path, intArg("count", 1), intArg("before", 0) != 0);
  else if (op == QStringLiteral("token-lifetime"))
    setAccessTokenLifetime(intArg("seconds", m_options.accessTokenLifetimeSec));
  else if (op == QStringLiteral("provisioning-delay"))
    setProvisioningDelay(intArg("seconds", m_options.provisioningDelaySec));
  else if (op == QStringLiteral("reset"))
    resetFaults();
  else if (op == QStringLiteral("expire-tokens"))
    expireAccessTokens(intArg("user_id", -1));
  else if (op == QStringLiteral("pay"))
    recordPayment(intArg("user_id", -1), r.query.queryItemValue(QStringLiteral("plan_code")));
  else if (op == QStringLiteral("provision-cascade"))
    provisionCascade(r.query.queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded));
  else if (op == QStringLiteral("count")) {
    // Returns early because this operation has its own body; the others share the {"ok": true}
    // answer below.
    exchange->answer(HttpAnswer::ok(QJsonObject{{"count", requestCount(path)}}));
    return true;
  } else
    return false;
  exchange->answer(HttpAnswer::ok(QJsonObject{{"ok", true}}));
  return true;
}

} // namespace lirano::dev
