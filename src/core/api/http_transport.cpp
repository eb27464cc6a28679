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

// Resumes the waiting exchange once: when the reply finishes or is destroyed under it.
class CallWatcher : public QObject {
  Q_OBJECT
signals:
  void done();
};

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

  QNetworkRequest request(call.url);
  for (auto it = call.headers.cbegin(); it != call.headers.cend(); ++it)
    request.setRawHeader(it.key(), it.value());
  // Redirects stay on the same scheme, host and port, so a token never follows one elsewhere.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // HTTP/1.1 only: the phases of the time limits follow its "request sent" report.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

  QByteArray body = call.body;
  if (call.multipart) {
    const QByteArray boundary = newBoundary();
    body = multipartBody(*call.multipart, boundary);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=" + boundary));
  }

  // A call that must not be repeated by Qt goes on a connection of its own (a closed keep-alive
  // connection is then never a reason to fail it) with a body that cannot be rewound.
  std::unique_ptr<QNetworkAccessManager> ownNetwork;
  QNetworkAccessManager *network = m_network;
  if (!call.resendable) {
    ownNetwork = std::make_unique<QNetworkAccessManager>();
    network = ownNetwork.get();
  }

  QNetworkReply *raw = nullptr;
  if (!call.resendable && call.method != "GET") {
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *device = new OnceBody(body, nullptr);
    raw = network->sendCustomRequest(request, call.method, device);
    device->setParent(raw);
  } else if (call.method == "GET") {
    raw = network->get(request);
  } else if (body.isEmpty()) {
    // Without an upload device Qt reports when the request has gone out, which the connect
    // time-out relies on; an empty upload device would never say so.
    if (call.method != "DELETE")
      request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    raw = network->sendCustomRequest(request, call.method, static_cast<QIODevice *>(nullptr));
  } else {
    raw = network->sendCustomRequest(request, call.method, body);
  }
  QPointer<QNetworkReply> reply(raw);
  auto cleanup = qScopeGuard([reply] {
    if (reply)
      reply->deleteLater();
  });

  Clock &clock = *m_clock;
  auto busy = clock.busy();
  auto watcher = std::make_unique<CallWatcher>();
  auto timer = clock.createTimer();
  timer->setSingleShot(true);
  // The whole exchange: armed once, when a connection starts working on this request.
  auto deadline = clock.createTimer();
  deadline->setSingleShot(true);

  // queued: waiting for one of the connections per host, which other requests may hold.
  enum class Phase { queued, connecting, sending, receiving };
  Phase phase = Phase::queued;
  std::optional<FailureKind> timedOut;
  bool overallPassed = false;
  bool queueTooLong = false;
  bool tooLarge = false;
  bool destroyed = false;
  const Timeouts limits = call.timeouts;
  const std::optional<std::chrono::milliseconds> overall = limits.overall();
  const qint64 maxAnswer = call.maxAnswerBytes;
  const auto arm = [&timer](std::optional<std::chrono::milliseconds> limit) {
    if (limit)
      timer->start(*limit);
    else
      timer->stop();
  };
  const auto leaveQueue = [&](Phase next) {
    if (phase != Phase::queued)
      return false;
    phase = next;
    arm(next == Phase::receiving ? limits.receive : limits.connect);
    if (overall)
      deadline->start(*overall);
    return true;
  };
  const auto kindOfPhase = [&phase] {
    return phase == Phase::sending     ? FailureKind::sendTimeout
           : phase == Phase::receiving ? FailureKind::receiveTimeout
                                       : FailureKind::connectionTimeout;
  };
  timer->start(kQueueLimit);

  QObject::connect(raw, &QNetworkReply::socketStartedConnecting, watcher.get(), [&] {
    if (!leaveQueue(Phase::connecting) && phase == Phase::connecting)
      arm(limits.connect); // a reconnect starts its own connect limit
  });
  QObject::connect(raw, &QNetworkReply::uploadProgress, watcher.get(), [&](qint64 sent, qint64) {
    leaveQueue(Phase::connecting);
    if (phase == Phase::connecting && sent > 0) {
      phase = Phase::sending;
      arm(limits.send);
    } else if (phase == Phase::sending) {
      arm(limits.send);
    }
  });
  QObject::connect(raw, &QNetworkReply::requestSent, watcher.get(), [&] {
    if (!leaveQueue(Phase::receiving) && phase != Phase::receiving) {
      phase = Phase::receiving;
      arm(limits.receive);
    }
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, watcher.get(),
                   [&](qint64 received, qint64 total) {
                     if (!leaveQueue(Phase::receiving))
                       phase = Phase::receiving;
                     if (received > maxAnswer || total > maxAnswer) {
                       tooLarge = true;
                       if (reply && !reply->isFinished())
                         reply->abort();
                       return;
                     }
                     arm(limits.receive);
                   });
  // A declared length over the cap is refused before any of the body is kept.
  QObject::connect(raw, &QNetworkReply::metaDataChanged, watcher.get(), [&] {
    bool known = false;
    const qint64 declared = reply ? reply->rawHeader("Content-Length").toLongLong(&known) : 0;
    if (known && declared > maxAnswer && reply && !reply->isFinished()) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(timer.get(), &ClockTimer::timeout, watcher.get(), [&] {
    if (!reply || reply->isFinished())
      return;
    if (phase == Phase::queued)
      queueTooLong = true;
    else
      timedOut = kindOfPhase();
    reply->abort();
  });
  QObject::connect(deadline.get(), &ClockTimer::timeout, watcher.get(), [&] {
    if (!reply || reply->isFinished())
      return;
    overallPassed = true;
    timedOut = kindOfPhase();
    reply->abort();
  });
  QObject::connect(raw, &QNetworkReply::finished, watcher.get(), [&] {
    timer->stop();
    deadline->stop();
    emit watcher->done();
  });
  QObject::connect(raw, &QObject::destroyed, watcher.get(), [&] {
    destroyed = true;
    timer->stop();
    deadline->stop();
    emit watcher->done();
  });

  bool cancelledByOwner = false;
  const quint64 scopeId = scope->add([&cancelledByOwner, reply, w = watcher.get()] {
    cancelledByOwner = true;
    if (reply && !reply->isFinished())
      reply->abort();
    // Resume the waiting exchange now rather than from the event loop.
    QCoreApplication::sendPostedEvents(w, QEvent::MetaCall);
  });
  auto unregister = qScopeGuard([&scope, scopeId] { scope->remove(scopeId); });

  if (!raw->isFinished())
    co_await qCoro(watcher.get(), &CallWatcher::done);
  timer->stop();
  deadline->stop();
  busy.release();

  if (timedOut) {
    const auto limit = overallPassed                                 ? overall
                       : *timedOut == FailureKind::connectionTimeout ? limits.connect
                       : *timedOut == FailureKind::sendTimeout       ? limits.send
                                                                     : limits.receive;
    throw ApiFailure(*timedOut,
                     QStringLiteral("%1 after %2 ms%3")
                         .arg(toString(*timedOut))
                         .arg(limit ? limit->count() : 0)
                         .arg(overallPassed ? QStringLiteral(" (whole exchange)") : QString()));
  }
  if (queueTooLong)
    throw ApiFailure(FailureKind::unknown,
                     QStringLiteral("no connection to the server became free in time"));
  if (tooLarge)
    throw ApiFailure(FailureKind::unknown,
                     QStringLiteral("answer larger than %1 bytes").arg(maxAnswer));
  if (cancelledByOwner || destroyed || !reply)
    throw ApiFailure(FailureKind::cancelled, QStringLiteral("request cancelled"));

  const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QNetworkReply::NetworkError error = reply->error();
  if (!statusAttr.isValid() || statusAttr.toInt() <= 0) {
    if (error == QNetworkReply::NoError)
      throw ApiFailure(FailureKind::unknown, QStringLiteral("no HTTP answer"));
    throw ApiFailure(kindOf(error), reply->errorString());
  }

  // A connection that broke after the status line arrived is still a transport failure.
  if (error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError &&
      error != QNetworkReply::InsecureRedirectError &&
      error != QNetworkReply::TooManyRedirectsError)
    throw ApiFailure(kindOf(error), reply->errorString());

  ApiResponse response;
  response.status = statusAttr.toInt();
  response.rawBody = reply->readAll();
  response.contentType = reply->rawHeader("Content-Type");
  // Qt may finish a reply whose connection closed in the middle of the body as if it were
  // complete. An answer shorter than its declared length is a broken connection, not an answer.
  // (A compressed answer declares its compressed length, so only plain ones are measured; 204
  // and 304 answers and answers to HEAD carry no body whatever they declare.)
  const bool bodyExpected = response.status != 204 && response.status != 304 &&
                            reply->operation() != QNetworkAccessManager::HeadOperation;
  if (bodyExpected && reply->rawHeader("Content-Encoding").isEmpty()) {
    bool known = false;
    const qint64 declared = reply->rawHeader("Content-Length").toLongLong(&known);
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
  if (call.decodeJson && !response.rawBody.trimmed().isEmpty()) {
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
  co_return response;
}

} // namespace lirano

#include "http_transport.moc"
