#include "core/api/http_transport.h"

#include "core/api/endpoint_policy.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cstring>

namespace lirano {

namespace {

// A body Qt can read once and never rewind: when the connection closes before the answer, Qt's
// HTTP stack cannot send the request again and reports ContentReSendError instead.
class OnceBody : public QIODevice {
public:
  OnceBody(QByteArray data, QObject *parent) : QIODevice(parent), m_data(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return m_data.size() - m_pos + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return m_pos >= m_data.size() && QIODevice::atEnd(); }
  bool reset() override { return false; }
  bool seek(qint64) override { return false; }

protected:
  qint64 readData(char *data, qint64 maxSize) override {
    if (m_pos >= m_data.size())
      return -1;
    const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_pos);
    std::memcpy(data, m_data.constData() + m_pos, size_t(n));
    m_pos += n;
    return n;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

private:
  QByteArray m_data;
  qint64 m_pos = 0;
};

// multipart/form-data written out, so it can travel like any other body.
QByteArray multipartBody(const MultipartForm &form, const QByteArray &boundary) {
  // The file name goes into a header: keep quotes and line breaks out of it.
  QString name = form.fileName;
  for (QChar &c : name)
    if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
        c == QLatin1Char('\\'))
      c = QLatin1Char('_');
  QByteArray body;
  if (form.text) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"text\"\r\n\r\n";
    body += form.text->toUtf8() + "\r\n";
  }
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
          form.fileField.toUtf8() + "\"; filename=\"" + name.toUtf8() + "\"\r\n";
  body += "Content-Type: " + form.contentType + "\r\n\r\n";
  body += form.fileBytes + "\r\n--" + boundary + "--\r\n";
  return body;
}

QByteArray newBoundary() {
  quint64 random[2];
  QRandomGenerator::global()->fillRange(random);
  return "lirano-" + QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
}

FailureKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
  case QNetworkReply::TimeoutError:
    return FailureKind::connectionTimeout;
  case QNetworkReply::ConnectionRefusedError:
  case QNetworkReply::RemoteHostClosedError:
  case QNetworkReply::ContentReSendError: // the connection closed before the answer
  case QNetworkReply::HostNotFoundError:
  case QNetworkReply::SslHandshakeFailedError:
  case QNetworkReply::TemporaryNetworkFailureError:
  case QNetworkReply::NetworkSessionFailedError:
  case QNetworkReply::BackgroundRequestNotAllowedError:
  case QNetworkReply::UnknownNetworkError:
  case QNetworkReply::ProxyConnectionRefusedError:
  case QNetworkReply::ProxyConnectionClosedError:
  case QNetworkReply::ProxyNotFoundError:
  case QNetworkReply::ProxyTimeoutError:
    return FailureKind::connectionError;
  case QNetworkReply::OperationCanceledError:
    return FailureKind::cancelled;
  default:
    return FailureKind::unknown;
  }
}

Json decodeBody(const QByteArray &bytes) {
  if (bytes.trimmed().isEmpty())
    return Json();
  if (auto json = parseJson(bytes))
    return *json;
  return Json(bytes.toStdString()); // an error page: kept as text for the message mapping
}

// The request as it goes out: headers, same-origin redirects only, no cache, HTTP/1.1.
QNetworkRequest requestFor(const HttpTransport::Call &call) {
  QNetworkRequest request(call.url);
  for (auto it = call.headers.cbegin(); it != call.headers.cend(); ++it)
    request.setRawHeader(it.key(), it.value());
  // Redirects stay on the same scheme, host and port, so a token never follows one elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // HTTP/1.1 only: the phases of the time limits follow its "request sent" report.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  return request;
}

// The body as it travels; a multipart form is written out and its type set on the request.
QByteArray bodyFor(const HttpTransport::Call &call, QNetworkRequest &request) {
  if (!call.multipart)
    return call.body;
  const QByteArray boundary = newBoundary();
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QByteArray("multipart/form-data; boundary=" + boundary));
  return multipartBody(*call.multipart, boundary);
}

// Hands the request to Qt in the form its method and resend rule need.
QNetworkReply *dispatch(QNetworkAccessManager &network, QNetworkRequest request,
                        const HttpTransport::Call &call, const QByteArray &body) {
  if (!call.resendable && call.method != "GET") {
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *device = new OnceBody(body, nullptr);
    QNetworkReply *reply = network.sendCustomRequest(request, call.method, device);
    device->setParent(reply);
    return reply;
  }
  if (call.method == "GET")
    return network.get(request);
  if (body.isEmpty()) {
    // Without an upload device Qt reports when the request has gone out, which the connect
    // time-out relies on; an empty upload device would never say so.
    if (call.method != "DELETE")
      request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    return network.sendCustomRequest(request, call.method, static_cast<QIODevice *>(nullptr));
  }
  return network.sendCustomRequest(request, call.method, body);
}

// Watches one exchange: its phases, the limit of each, the overall deadline and the answer cap.
// Ends the reply when one is passed and says why; `done` resumes the waiting exchange once, when
// the reply finishes or is destroyed under it.
class Exchange : public QObject {
  Q_OBJECT
public:
  Exchange(QNetworkReply *reply, Clock &clock, const HttpTransport::Call &call)
      : m_reply(reply), m_timer(clock.createTimer()), m_deadline(clock.createTimer()),
        m_limits(call.timeouts), m_overall(m_limits.overall()), m_maxAnswer(call.maxAnswerBytes) {
    m_timer->setSingleShot(true);
    // The whole exchange: armed once, when a connection starts working on this request.
    m_deadline->setSingleShot(true);
    m_timer->start(HttpTransport::kQueueLimit);
    watch(reply);
  }

  // The owner cancels: the reply ends now and the exchange resumes without the event loop.
  void cancel() {
    m_cancelledByOwner = true;
    if (m_reply && !m_reply->isFinished())
      m_reply->abort();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }

  void stopTimers() {
    m_timer->stop();
    m_deadline->stop();
  }

  // Throws the failure that ended the exchange before an answer: a limit, the queue, the cap,
  // or a cancel.
  void throwIfEndedEarly() const {
    if (m_timedOut) {
      const auto limit = m_overallPassed                                 ? m_overall
                         : *m_timedOut == FailureKind::connectionTimeout ? m_limits.connect
                         : *m_timedOut == FailureKind::sendTimeout       ? m_limits.send
                                                                         : m_limits.receive;
      throw ApiFailure(*m_timedOut,
                       QStringLiteral("%1 after %2 ms%3")
                           .arg(toString(*m_timedOut))
                           .arg(limit ? limit->count() : 0)
                           .arg(m_overallPassed ? QStringLiteral(" (whole exchange)") : QString()));
    }
    if (m_queueTooLong)
      throw ApiFailure(FailureKind::unknown,
                       QStringLiteral("no connection to the server became free in time"));
    if (m_tooLarge)
      throw ApiFailure(FailureKind::unknown,
                       QStringLiteral("answer larger than %1 bytes").arg(m_maxAnswer));
    if (m_cancelledByOwner || m_destroyed || !m_reply)
      throw ApiFailure(FailureKind::cancelled, QStringLiteral("request cancelled"));
  }

signals:
  void done();

private:
  // queued: waiting for one of the connections per host, which other requests may hold.
  enum class Phase { queued, connecting, sending, receiving };

  void arm(std::optional<std::chrono::milliseconds> limit) {
    if (limit)
      m_timer->start(*limit);
    else
      m_timer->stop();
  }
  bool leaveQueue(Phase next) {
    if (m_phase != Phase::queued)
      return false;
    m_phase = next;
    arm(next == Phase::receiving ? m_limits.receive : m_limits.connect);
    if (m_overall)
      m_deadline->start(*m_overall);
    return true;
  }
  FailureKind kindOfPhase() const {
    switch (m_phase) {
    case Phase::sending:
      return FailureKind::sendTimeout;
    case Phase::receiving:
      return FailureKind::receiveTimeout;
    default:
      return FailureKind::connectionTimeout;
    }
  }
  void abortTooLarge() {
    m_tooLarge = true;
    if (m_reply && !m_reply->isFinished())
      m_reply->abort();
  }

  void watch(QNetworkReply *reply) {
    connect(reply, &QNetworkReply::socketStartedConnecting, this, [this] {
      if (!leaveQueue(Phase::connecting) && m_phase == Phase::connecting)
        arm(m_limits.connect); // a reconnect starts its own connect limit
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
      leaveQueue(Phase::connecting);
      if (m_phase == Phase::connecting && sent > 0) {
        m_phase = Phase::sending;
        arm(m_limits.send);
      } else if (m_phase == Phase::sending) {
        arm(m_limits.send);
      }
    });
    connect(reply, &QNetworkReply::requestSent, this, [this] {
      if (!leaveQueue(Phase::receiving) && m_phase != Phase::receiving) {
        m_phase = Phase::receiving;
        arm(m_limits.receive);
      }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
      if (!leaveQueue(Phase::receiving))
        m_phase = Phase::receiving;
      if (received > m_maxAnswer || total > m_maxAnswer)
        return abortTooLarge();
      arm(m_limits.receive);
    });
    // A declared length over the cap is refused before any of the body is kept.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      bool known = false;
      const qint64 declared = m_reply ? m_reply->rawHeader("Content-Length").toLongLong(&known) : 0;
      if (known && declared > m_maxAnswer && m_reply && !m_reply->isFinished())
        abortTooLarge();
    });
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
      if (!m_reply || m_reply->isFinished())
        return;
      if (m_phase == Phase::queued)
        m_queueTooLong = true;
      else
        m_timedOut = kindOfPhase();
      m_reply->abort();
    });
    connect(m_deadline.get(), &ClockTimer::timeout, this, [this] {
      if (!m_reply || m_reply->isFinished())
        return;
      m_overallPassed = true;
      m_timedOut = kindOfPhase();
      m_reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
      stopTimers();
      emit done();
    });
    connect(reply, &QObject::destroyed, this, [this] {
      m_destroyed = true;
      stopTimers();
      emit done();
    });
  }

  QPointer<QNetworkReply> m_reply;
  std::unique_ptr<ClockTimer> m_timer;
  std::unique_ptr<ClockTimer> m_deadline;
  const Timeouts m_limits;
  const std::optional<std::chrono::milliseconds> m_overall;
  const qint64 m_maxAnswer;
  Phase m_phase = Phase::queued;
  std::optional<FailureKind> m_timedOut;
  bool m_overallPassed = false;
  bool m_queueTooLong = false;
  bool m_tooLarge = false;
  bool m_destroyed = false;
  bool m_cancelledByOwner = false;
};

// The answer of a finished reply: a transport failure, a status outside 200-299, a cut or
// undecodable body all throw.
ApiResponse readAnswer(QNetworkReply &reply, bool decodeJson) {
  const QVariant statusAttr = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply.error();
  if (!statusAttr.isValid() || statusAttr.toInt() <= 0) {
    if (error == QNetworkReply::NoError)
      throw ApiFailure(FailureKind::unknown, QStringLiteral("no HTTP answer"));
    throw ApiFailure(kindOf(error), reply.errorString());
  }

  // A connection that broke after the status line arrived is still a transport failure.
  if (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError &&
      error != QNetworkReply::InsecureRedirectError &&
      error != QNetworkReply::TooManyRedirectsError)
    throw ApiFailure(kindOf(error), reply.errorString());

  ApiResponse response;
  response.status = statusAttr.toInt();
  response.rawBody = reply.readAll();
  response.contentType = reply.rawHeader("Content-Type");
  // Qt may finish a reply whose connection closed in the middle of the body as if it were
  // complete. An answer shorter than its declared length is a broken connection, not an answer.
  // (A compressed answer declares its compressed length, so only plain ones are measured; 204
  // and 304 answers and answers to HEAD carry no body whatever they declare.)
  const bool bodyExpected = response.status != 204 && response.status != 304 &&
                            reply.operation() != QNetworkAccessManager::HeadOperation;
  if (bodyExpected && reply.rawHeader("Content-Encoding").isEmpty()) {
    bool known = false;
    const qint64 declared = reply.rawHeader("Content-Length").toLongLong(&known);
    if (known && response.rawBody.size() < declared)
      throw ApiFailure(FailureKind::connectionError,
                       QStringLiteral("connection closed before the whole answer arrived"));
  }
  const bool success = response.status >= 200 && response.status < 300;
  if (!success) {
    response.data = decodeBody(response.rawBody);
    const QString message = QStringLiteral("HTTP %1").arg(response.status);
    throw ApiFailure(FailureKind::badResponse, message, std::move(response));
  }
  if (decodeJson && !response.rawBody.trimmed().isEmpty()) {
    // The message is built before the answer moves into the failure (arguments are unordered).
    if (jsonNestsTooDeep(response.rawBody)) {
      const QString message = QStringLiteral("answer nested deeper than %1 levels (HTTP %2)")
                                  .arg(kMaxJsonDepth)
                                  .arg(response.status);
      throw ApiFailure(FailureKind::unknown, message, std::move(response));
    }
    auto json = parseJson(response.rawBody);
    if (!json) {
      const QString message = QStringLiteral("answer is not JSON (HTTP %1)").arg(response.status);
      throw ApiFailure(FailureKind::unknown, message, std::move(response));
    }
    response.data = std::move(*json);
  }
  return response;
}

} // namespace

quint64 TransportScope::add(std::function<void()> cancel) {
  m_inflight.emplace(++m_next, std::move(cancel));
  return m_next;
}

void TransportScope::cancelAll() {
  m_cancelled = true;
  while (!m_inflight.empty()) {
    auto cancel = std::move(m_inflight.begin()->second);
    m_inflight.erase(m_inflight.begin());
    cancel();
  }
}

HttpTransport::HttpTransport(QNetworkAccessManager *network, Clock &clock)
    : m_network(network), m_clock(&clock) {}

QCoro::Task<ApiResponse> HttpTransport::perform(Call call) {
  const std::shared_ptr<TransportScope> scope = m_scope;
  if (scope->isCancelled() || !m_network)
    throw ApiFailure(FailureKind::cancelled, QStringLiteral("request cancelled"));
  if (auto refusal = endpoint_policy::refusalReason(call.url))
    throw ApiFailure(FailureKind::unknown, *refusal);

  QNetworkRequest request = requestFor(call);
  const QByteArray body = bodyFor(call, request);

  // A call that must not be repeated by Qt goes on a connection of its own (a closed keep-alive
  // connection is then never a reason to fail it) with a body that cannot be rewound.
  std::unique_ptr<QNetworkAccessManager> ownNetwork;
  if (!call.resendable)
    ownNetwork = std::make_unique<QNetworkAccessManager>();
  QNetworkReply *raw = dispatch(ownNetwork ? *ownNetwork : *m_network, request, call, body);
  QPointer<QNetworkReply> reply(raw);
  auto cleanup = qScopeGuard([reply] {
    if (reply)
      reply->deleteLater();
  });

  auto busy = m_clock->busy();
  auto exchange = std::make_unique<Exchange>(raw, *m_clock, call);
  const quint64 scopeId = scope->add([e = exchange.get()] { e->cancel(); });
  auto unregister = qScopeGuard([&scope, scopeId] { scope->remove(scopeId); });

  if (!raw->isFinished())
    co_await qCoro(exchange.get(), &Exchange::done);
  exchange->stopTimers();
  busy.release();

  exchange->throwIfEndedEarly();
  co_return readAnswer(*reply, call.decodeJson);
}

QNetworkAccessManager *ownOrShared(std::unique_ptr<QNetworkAccessManager> &own,
                                   QNetworkAccessManager *shared) {
  if (shared)
    return shared;
  own = std::make_unique<QNetworkAccessManager>();
  return own.get();
}

} // namespace lirano

#include "http_transport.moc"
