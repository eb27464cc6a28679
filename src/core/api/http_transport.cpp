#include "core/api/http_transport.h"

#include "core/api/endpoint_policy.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QScopeGuard>

namespace lirano {

namespace {

// Resumes the waiting exchange once: when the reply finishes or is destroyed under it.
class CallWatcher : public QObject {
  Q_OBJECT
signals:
  void done();
};

QHttpMultiPart *buildMultipart(const MultipartForm &form) {
  auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  if (form.text) {
    QHttpPart text;
    text.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"text\""));
    text.setBody(form.text->toUtf8());
    multi->append(text);
  }
  // The file name goes into a header: keep quotes and line breaks out of it.
  QString name = form.fileName;
  for (QChar &c : name)
    if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
        c == QLatin1Char('\\'))
      c = QLatin1Char('_');
  QHttpPart file;
  file.setHeader(
      QNetworkRequest::ContentDispositionHeader,
      QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(form.fileField, name));
  file.setHeader(QNetworkRequest::ContentTypeHeader, form.contentType);
  file.setBody(form.fileBytes);
  multi->append(file);
  return multi;
}

FailureKind kindOf(QNetworkReply::NetworkError error) {
  switch (error) {
  case QNetworkReply::TimeoutError:
    return FailureKind::connectionTimeout;
  case QNetworkReply::ConnectionRefusedError:
  case QNetworkReply::RemoteHostClosedError:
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

  QNetworkReply *raw = nullptr;
  if (call.multipart) {
    QHttpMultiPart *multi = buildMultipart(*call.multipart);
    raw = m_network->sendCustomRequest(request, call.method, multi);
    multi->setParent(raw);
  } else if (call.method == "GET") {
    raw = m_network->get(request);
  } else if (call.body.isEmpty()) {
    // Without an upload device Qt reports when the request has gone out, which the connect
    // time-out relies on; an empty upload device would never say so.
    if (call.method != "DELETE")
      request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
    raw = m_network->sendCustomRequest(request, call.method, static_cast<QIODevice *>(nullptr));
  } else {
    raw = m_network->sendCustomRequest(request, call.method, call.body);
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

  enum class Phase { connecting, sending, receiving };
  Phase phase = Phase::connecting;
  std::optional<FailureKind> timedOut;
  bool destroyed = false;
  const Timeouts limits = call.timeouts;
  const auto arm = [&timer](std::optional<std::chrono::milliseconds> limit) {
    if (limit)
      timer->start(*limit);
    else
      timer->stop();
  };
  arm(limits.connect);

  QObject::connect(raw, &QNetworkReply::uploadProgress, watcher.get(), [&](qint64 sent, qint64) {
    if (phase == Phase::connecting && sent > 0) {
      phase = Phase::sending;
      arm(limits.send);
    } else if (phase == Phase::sending) {
      arm(limits.send);
    }
  });
  QObject::connect(raw, &QNetworkReply::requestSent, watcher.get(), [&] {
    if (phase != Phase::receiving) {
      phase = Phase::receiving;
      arm(limits.receive);
    }
  });
  QObject::connect(raw, &QNetworkReply::downloadProgress, watcher.get(), [&] {
    phase = Phase::receiving;
    arm(limits.receive);
  });
  QObject::connect(timer.get(), &ClockTimer::timeout, watcher.get(), [&] {
    if (!reply || reply->isFinished())
      return;
    timedOut = phase == Phase::connecting ? FailureKind::connectionTimeout
               : phase == Phase::sending  ? FailureKind::sendTimeout
                                          : FailureKind::receiveTimeout;
    reply->abort();
  });
  QObject::connect(raw, &QNetworkReply::finished, watcher.get(), [&] {
    timer->stop();
    emit watcher->done();
  });
  QObject::connect(raw, &QObject::destroyed, watcher.get(), [&] {
    destroyed = true;
    timer->stop();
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
  busy.release();

  if (timedOut) {
    const auto limit = *timedOut == FailureKind::connectionTimeout ? limits.connect
                       : *timedOut == FailureKind::sendTimeout     ? limits.send
                                                                   : limits.receive;
    throw ApiFailure(
        *timedOut,
        QStringLiteral("%1 after %2 ms").arg(toString(*timedOut)).arg(limit ? limit->count() : 0));
  }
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
    auto json = parseJson(response.rawBody);
    if (!json)
      throw ApiFailure(FailureKind::unknown,
                       QStringLiteral("answer is not JSON (HTTP %1)").arg(response.status),
                       std::move(response));
    response.data = std::move(*json);
  }
  co_return response;
}

} // namespace lirano

#include "http_transport.moc"
