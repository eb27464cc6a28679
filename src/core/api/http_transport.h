#pragma once

#include "core/api/api_types.h"
#include "core/async/clock.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace lirano {

// The exchanges started by one owner (an ApiClient, the DomainManager). cancelAll() aborts every
// exchange in flight and lets each finish at once, as cancelled, while the owner and its
// collaborators still exist; exchanges started afterwards fail as cancelled without going out.
class TransportScope {
public:
  void cancelAll();
  bool isCancelled() const { return m_cancelled; }

private:
  friend class HttpTransport;
  quint64 add(std::function<void()> cancel);
  void remove(quint64 id) { m_inflight.erase(id); }

  bool m_cancelled = false;
  quint64 m_next = 0;
  std::map<quint64, std::function<void()>> m_inflight;
};

// One HTTP exchange with time limits kept on the injected Clock: connect (from the moment a
// socket starts connecting for it until the request has gone out; time spent waiting for one of
// the connections per host is not counted), send (while a body is uploading), receive (between
// answer chunks), and an overall deadline of their sum, so an answer trickled byte by byte
// still ends. Answers larger than the call's cap fail. The clock is marked busy while the
// exchange runs, so a test's virtual time only moves when the test moves it. Throws ApiFailure
// for transport problems and for answers outside 200-299.
class HttpTransport {
public:
  struct Call {
    QByteArray method = "GET";
    QUrl url;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
    std::optional<MultipartForm> multipart;
    Timeouts timeouts;
    bool decodeJson = true; // decode the answer as JSON (a 2xx answer that does not parse fails)
    qint64 maxAnswerBytes = kMaxAnswerBytes;
    // False for calls that must reach the server at most once (binding, payments, messages):
    // Qt's HTTP stack silently sends a request again when its connection closes before the
    // answer; such a call goes on a connection of its own and fails instead.
    bool resendable = true;
  };

  // Backend answers are small JSON documents; anything near this size is hostile or broken.
  static constexpr qint64 kMaxAnswerBytes = qint64{8} * 1024 * 1024;
  // The longest a request waits for a free connection before its own limits start.
  static constexpr std::chrono::seconds kQueueLimit{120};

  HttpTransport(QNetworkAccessManager *network, Clock &clock);

  QCoro::Task<ApiResponse> perform(Call call);

  Clock &clock() const { return *m_clock; }
  QNetworkAccessManager *network() const { return m_network; }
  // Shared by copies of this transport.
  TransportScope &scope() const { return *m_scope; }

private:
  QPointer<QNetworkAccessManager> m_network;
  Clock *m_clock;
  std::shared_ptr<TransportScope> m_scope = std::make_shared<TransportScope>();
};

// The shared network manager when one is given, else one made into `own` (a test or a tool
// without the program's shared one).
QNetworkAccessManager *ownOrShared(std::unique_ptr<QNetworkAccessManager> &own,
                                   QNetworkAccessManager *shared);

} // namespace lirano
