#include "features/home/tcp_probe.h"

#include "core/async/wait_gate.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace lirano::home {

QCoro::Task<TcpProbeResult> tcpProbe(Clock &clock, QString host, quint16 port, Millis limit) {
  TcpProbeResult result;
  auto busy = clock.busy();
  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  WaitGate done;
  bool failed = false;
  QObject::connect(&socket, &QTcpSocket::connected, &done, [&] { done.open(true); });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &done, [&] {
    failed = true;
    done.open(false);
  });
  const qint64 startedMs = clock.monotonicMs();
  socket.connectToHost(host, port);
  const bool ok = co_await done.wait(clock, limit);
  if (ok) {
    result.ok = true;
    result.elapsedMs = clock.monotonicMs() - startedMs;
  } else {
    result.error = failed ? socket.errorString() : QStringLiteral("connect timed out");
  }
  socket.abort();
  co_return result;
}

QCoro::Task<Resolved> resolveFirstAddress(Clock &clock, QString host) {
  Resolved out;
  // An address needs no lookup and returns without suspending, in the form QHostAddress prints.
  if (QHostAddress literal; literal.setAddress(host)) {
    out.address = literal.toString();
    co_return out;
  }
  auto busy = clock.busy();
  WaitGate resolved;
  QHostInfo info;
  QHostInfo::lookupHost(host, &resolved, [&](const QHostInfo &answer) {
    info = answer;
    resolved.open(true);
  });
  co_await resolved.wait();
  if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
    out.error = info.errorString();
  else
    out.address = info.addresses().first().toString();
  co_return out;
}

} // namespace lirano::home
