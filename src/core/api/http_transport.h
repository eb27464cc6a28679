#pragma once

#include "core/api/api_types.h"
#include "core/async/clock.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QPointer>

namespace lirano {

// One HTTP exchange with time limits kept on the injected Clock: connect (until the request has
// gone out), send (while a body is uploading) and receive (between answer chunks). The clock is
// marked busy while the exchange runs, so a test's virtual time only moves when the test moves
// it. Throws ApiFailure for transport problems and for answers outside 200-299.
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
  };

  HttpTransport(QNetworkAccessManager *network, Clock &clock);

  QCoro::Task<ApiResponse> perform(Call call);

  Clock &clock() const { return *m_clock; }
  QNetworkAccessManager *network() const { return m_network; }

private:
  QPointer<QNetworkAccessManager> m_network;
  Clock *m_clock;
};

} // namespace lirano
