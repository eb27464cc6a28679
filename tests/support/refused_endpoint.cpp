#include "support/refused_endpoint.h"

#include <QTcpServer>

#ifdef Q_OS_UNIX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace lirano::test {

QString refusedEndpoint() {
#ifdef Q_OS_UNIX
  // Bound but not listening: the port is ours (the socket is kept open on purpose) and refuses.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    return QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
  if (fd >= 0)
    ::close(fd);
#endif
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  return QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
}

} // namespace lirano::test
