#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>

namespace lirano::test {

// A loopback port for a server that a child process opens later. Taken below the systems'
// ephemeral ranges (Linux from 32768, Windows from 49152): a port handed out for bind(0) may
// become the source port of any outgoing connection before the child binds it, which the
// parallel suite's loopback traffic made happen now and then.
inline quint16 freePort() {
  constexpr int first = 20000;
  constexpr int count = 12000;
  const int start = int(QRandomGenerator::global()->bounded(count));
  for (int i = 0; i < count; ++i) {
    const auto port = quint16(first + (start + i) % count);
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port))
      return port;
  }
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

} // namespace lirano::test
