/*
 * Decides by scheme and host whether an address may be used; HttpTransport::perform() asks before
 * building a request.
 */
#include "core/api/endpoint_policy.h"

#include <QHostAddress>

namespace lirano::endpoint_policy {

bool isLoopbackHost(const QString &host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

std::optional<QString> refusalReason(const QUrl &url) {
  if (!url.isValid() || url.host().isEmpty())
    return QStringLiteral("Неверный адрес сервера: %1").arg(url.toString(QUrl::RemoveQuery));
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https"))
    return std::nullopt;
  if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
    return std::nullopt;
  // Path and query are left out of the message.
  return QStringLiteral("Небезопасный адрес сервера отклонён (нужен https): %1")
      .arg(url.toString(QUrl::RemoveQuery | QUrl::RemovePath));
}

} // namespace lirano::endpoint_policy
