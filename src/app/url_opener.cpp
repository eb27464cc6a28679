#include "url_opener.h"

#include "core/logging/log.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace lirano {

namespace {

// Asks xdg-mime which program handles the scheme; without xdg-mime nothing is known, so the
// opener is simply tried. The check takes a few milliseconds, at most two seconds.
bool linuxSchemeHasHandler(const QString &scheme) {
  const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (xdgMime.isEmpty())
    return true;
  QProcess query;
  query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                        QStringLiteral("x-scheme-handler/") + scheme});
  if (!query.waitForFinished(2000)) {
    query.kill();
    query.waitForFinished(200);
    return true;
  }
  return !query.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool openWithSystem(const QUrl &url, UrlTarget target) {
  const QString scheme = url.scheme();
  const bool web = scheme == QLatin1String("https") || scheme == QLatin1String("http");
#ifdef Q_OS_LINUX
  if (!web && !linuxSchemeHasHandler(scheme)) {
    qCInfo(lcUi).noquote() << "UI: no handler for" << scheme + QStringLiteral(":") << "links";
    return false;
  }
#endif
  // Both targets go to the system: for a web link its handler is the browser.
  Q_UNUSED(target);
  Q_UNUSED(web);
  const bool opened = QDesktopServices::openUrl(url);
  qCInfo(lcUi).noquote() << "UI:" << scheme << "link"
                         << (opened ? "handed to the system" : "not opened");
  return opened;
}

} // namespace lirano
