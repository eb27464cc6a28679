/*
 * Gives a group of DevServer members bodies that ignore their arguments and change nothing. Ids
 * come back as -1, the token as a null string, the expiry as an invalid date and the image count
 * as 0. A program can link only one definition of these members.
 */
#include "dev_server.h"

namespace lirano::dev {
int DevServer::createUser(const QString &, const QString &, const QString &, bool) {
  return -1;
}
int DevServer::userId(const QString &) const {
  return -1;
}
void DevServer::setSubscription(int, const QString &, const QDateTime &, int) {}
QDateTime DevServer::subscriptionExpiry(int) const {
  return {};
}
int DevServer::addNotification(int, const QString &, const QString &) {
  return -1;
}
int DevServer::addSupportMessage(int, const QString &, const QString &, const QString &) {
  return -1;
}
QString DevServer::issueAccessToken(int) {
  return {};
}
void DevServer::setAppVersion(const QJsonObject &) {}
void DevServer::setDomainList(const QString &, int, const QStringList &, const QStringList &) {}
void DevServer::setRegionPingHost(const QString &, const QString &) {}
void DevServer::setServerOnline(int, bool) {}
int DevServer::storedImageCount() const {
  return 0;
}
} // namespace lirano::dev
