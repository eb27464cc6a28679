/*
 * Connects Qt's HTTP server to DevServer. Each parsed request is copied into an HttpExchange
 * together with its socket and responder, and the exchange is handed to the server. The answer
 * comes back through the stored responder, either before the handler returns or later from a
 * timer. The two Qt API variants differ only in how they obtain the socket, responder and headers.
 */
#include "http_front.h"

#include "dev_server.h"
#include "http_exchange.h"

#include <QHttpServerRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QHttpHeaders>
#endif
#include <QMetaEnum>

namespace lirano::dev {

void HttpExchange::answer(const HttpAnswer &a) {
  if (finished)
    return;
  // Set before the connection check, so an exchange whose peer has left is also closed to further
  // answers.
  finished = true;
  // The peer may have gone away while the answer was delayed.
  if (!socket || !responder || socket->state() != QAbstractSocket::ConnectedState)
    return;
  responder->write(a.body, a.contentType, static_cast<QHttpServerResponder::StatusCode>(a.status));
}

DevHttpFront::DevHttpFront(DevServer *server) : QAbstractHttpServer(server), m_server(server) {}

void DevHttpFront::dispatch(const QHttpServerRequest &request, QTcpSocket *socket,
                            QHttpServerResponder &&responder) {
  auto exchange = std::make_shared<HttpExchange>();
  auto &r = exchange->request;
  // The enum key is spelled like "Get", so it is upper-cased to "GET" below. valueToKey() returns
  // null for a value without a key, hence the fallback.
  const auto methodName = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
      static_cast<int>(request.method()));
  r.method = QByteArray(methodName ? methodName : "UNKNOWN").toUpper();
  r.path = request.url().path();
  r.query = request.query();
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  const QHttpHeaders &headers = request.headers();
  for (qsizetype i = 0; i < headers.size(); ++i) {
    // The name is only a view into the request's headers, so its bytes are copied for an exchange
    // that may outlive the request.
    const auto name = headers.nameAt(i);
    r.headers.append({QByteArray(name.data(), name.size()), headers.valueAt(i).toByteArray()});
  }
#else
  r.headers = request.headers();
#endif
  r.body = request.body();
  r.peer = request.remoteAddress();
  exchange->socket = socket;
  // The responder can only be moved, and it must be in place before handle(), which may answer at
  // once.
  exchange->responder.emplace(std::move(responder));
  m_server->handle(exchange);
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
bool DevHttpFront::handleRequest(const QHttpServerRequest &request,
                                 QHttpServerResponder &responder) {
  // The exchange keeps the socket to check it is still open and to cut it for faults.
  QTcpSocket *socket = nullptr;
  // This Qt version does not pass the socket, so it is found by the peer's address and port. The
  // first match is kept.
  for (QTcpServer *server : servers()) {
    if (auto *cap = qobject_cast<BodyCapTcpServer *>(server); cap && !socket)
      socket = cap->connectionFrom(request.remoteAddress(), request.remotePort());
  }
  dispatch(request, socket, std::move(responder));
  // Claims the request even if its answer is still pending; returning false would send Qt to
  // missingHandler().
  return true;
}

void DevHttpFront::missingHandler(const QHttpServerRequest &, QHttpServerResponder &responder) {
  responder.write(QHttpServerResponder::StatusCode::NotFound);
}
#else
bool DevHttpFront::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
  dispatch(request, socket, makeResponder(request, socket));
  return true;
}

void DevHttpFront::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) {
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
#endif

} // namespace lirano::dev
