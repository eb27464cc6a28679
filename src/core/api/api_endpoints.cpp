/*
 * Builds the backend paths that contain an identifier, and turns image paths supplied by the
 * server into full addresses. The path builders return relative paths, to which a base address is
 * added later. imageUrl instead returns a complete address: it checks the upload endpoint and the
 * given path first, then rebuilds the result on a copy of the endpoint, and gives nothing as soon
 * as one check fails.
 */
#include "core/api/api_endpoints.h"

#include "core/api/endpoint_policy.h"

#include <QStringList>

namespace lirano {

// Encoding also covers the slash: the id "a/b" becomes "a%2Fb" and cannot add a segment to the
// path. The numeric ids below need no such step.
QString ApiEndpoints::unbindDevice(const QString &deviceId) {
  return QStringLiteral("/vpn-keys/devices/") +
         QString::fromLatin1(QUrl::toPercentEncoding(deviceId));
}

QString ApiEndpoints::supportMessageRead(qint64 id) {
  return QStringLiteral("/support/messages/%1/read").arg(id);
}

QString ApiEndpoints::supportAdminChat(qint64 userId) {
  return QStringLiteral("/support/admin/chat/%1").arg(userId);
}

QString ApiEndpoints::supportAdminRead(qint64 userId) {
  return QStringLiteral("/support/admin/read/%1").arg(userId);
}

QString ApiEndpoints::supportAdminReply(qint64 userId) {
  return QStringLiteral("/support/admin/reply/%1").arg(userId);
}

QString ApiEndpoints::notificationRead(qint64 id) {
  return QStringLiteral("/notifications/%1/read").arg(id);
}

QString ApiEndpoints::notification(qint64 id) {
  return QStringLiteral("/notifications/%1").arg(id);
}

namespace {
// Compares whole segments, so "/uploads/../x" is caught while "/uploads/a..png" passes.
bool climbs(const QString &path) {
  const QStringList segments = path.split(QLatin1Char('/'));
  return segments.contains(QLatin1String("..")) || segments.contains(QLatin1String("."));
}
int defaultPort(const QUrl &url) {
  return url.scheme() == QLatin1String("https") ? 443 : 80;
}
} // namespace

std::optional<QUrl> ApiEndpoints::imageUrl(const QString &uploadEndpoint,
                                           const QString &imagePath) {
  const QUrl base(uploadEndpoint);
  const QString value = imagePath.trimmed();
  if (value.isEmpty() || endpoint_policy::refusalReason(base))
    return std::nullopt;
  const QUrl given(value);
  if (!given.isValid() || climbs(given.path()))
    return std::nullopt;
  // Trailing slashes go so that joining gives exactly one: "/files/" is cut to "/files", and "/"
  // to an empty path.
  QString basePath = base.path();
  while (basePath.endsWith(QLatin1Char('/')))
    basePath.chop(1);
  // Starting from the endpoint means that scheme, host and port come from it in both branches. A
  // value such as "//host/a.png" counts as a full address and is then refused, because its empty
  // scheme does not match the endpoint's.
  QUrl result = base;
  if (!given.scheme().isEmpty() || !given.host().isEmpty() ||
      value.startsWith(QLatin1String("//"))) {
    // A full address is taken only when it is on the upload endpoint itself.
    if (given.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0 ||
        given.host().compare(base.host(), Qt::CaseInsensitive) != 0 ||
        given.port(defaultPort(given)) != base.port(defaultPort(base)) ||
        !given.userInfo().isEmpty())
      return std::nullopt;
    const QString path = given.path();
    // The slash is part of the comparison, so that the base "/files" does not accept
    // "/files2/a.png".
    if (!basePath.isEmpty() && !path.startsWith(basePath + QLatin1Char('/')))
      return std::nullopt;
    result.setPath(path);
  } else {
    // A relative path is placed below the endpoint's own: "uploads/a.png" under "/files" becomes
    // "/files/uploads/a.png".
    QString path = given.path();
    if (!path.startsWith(QLatin1Char('/')))
      path.prepend(QLatin1Char('/'));
    result.setPath(basePath + path);
  }
  result.setQuery(given.query());
  return result;
}

} // namespace lirano
