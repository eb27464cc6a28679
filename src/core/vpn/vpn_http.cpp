/*
 * Runs one GET under two successive time limits and turns each ending into an HttpOutcome. A
 * timeout or an oversized answer aborts the reply, which makes it emit finished, and that signal
 * opens the gate the coroutine waits on. The flags set before each abort then decide which error
 * is reported.
 */
#include "core/vpn/vpn_http.h"

#include "core/async/wait_gate.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <memory>

namespace lirano {

QCoro::Task<HttpOutcome> timedGet(Clock &clock, QUrl url, Millis connectLimit, Millis answerLimit,
                                  qint64 maxBytes) {
  HttpOutcome outcome;
  auto busy = clock.busy();
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Connection", "close");
  // Declared after the manager, so it is destroyed first and the manager never deletes it a second
  // time.
  std::unique_ptr<QNetworkReply> reply(manager.get(request));

  WaitGate done;
  bool timedOut = false;
  auto timer = clock.createTimer();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &ClockTimer::timeout, &done, [&] {
    timedOut = true;
    reply->abort();
  });
  // Restarting the same timer drops what was left of connectLimit.
  QObject::connect(reply.get(), &QNetworkReply::requestSent, &done,
                   [&] { timer->start(answerLimit); });
  bool tooLarge = false;
  // The announced length ends it before the body comes; the count of what arrived (nothing is
  // read before the end) ends one that announces nothing or lies.
  const auto cutOff = [&] {
    if (!tooLarge) {
      tooLarge = true;
      reply->abort();
    }
  };
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &done, [&] {
    // A missing length converts to 0 and passes, as does one equal to maxBytes.
    if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
      cutOff();
  });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &done, [&] {
    if (reply->bytesAvailable() > maxBytes)
      cutOff();
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &done, [&] { done.open(true); });
  timer->start(connectLimit);
  if (!reply->isFinished())
    co_await done.wait();
  timer->stop();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // The flags come before the status: an aborted reply may already carry a 200, and its partial
  // body would pass as an answer.
  if (timedOut) {
    outcome.error = QStringLiteral("timed out");
  } else if (tooLarge) {
    outcome.error = QStringLiteral("answer too large");
  } else if (status.isValid()) {
    outcome.status = status.toInt();
    outcome.body = reply->readAll();
  } else {
    outcome.error = reply->errorString();
  }
  co_return outcome;
}

} // namespace lirano
