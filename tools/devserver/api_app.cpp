// Application-level answers: start-up bundle, version, the two server domain lists.

#include "dev_api.h"
#include "dev_database.h"

#include <QJsonDocument>

namespace lirano::dev {

namespace {
// The stored setting is JSON text. Text that does not parse, an empty value and a non-object such
// as an array end as an empty object, so the caller still gets a normal answer.
HttpAnswer storedObject(const DevDatabase &db, const QString &key) {
  const auto doc = QJsonDocument::fromJson(db.setting(key).toUtf8());
  return HttpAnswer::ok(doc.isObject() ? doc.object() : QJsonObject{});
}
} // namespace

// The sections come from the helpers behind the single endpoints, such as referralJson() for
// referralsMy() and supportUnread() for supportUnreadCount(). A changed field therefore shows up
// in both places. Plans are the one section that does not depend on the user.
HttpAnswer DevApi::appStartup(Context &ctx) {
  return HttpAnswer::ok(QJsonObject{{"user", userJson(ctx.userId)},
                                    {"devices", devicesJson(ctx.userId)},
                                    {"support_unread", supportUnread(ctx.userId)},
                                    {"plans", plansJson()},
                                    {"referral", referralJson(ctx.userId)},
                                    {"promo", promosJson(ctx.userId)}});
}

HttpAnswer DevApi::appVersion(Context &) {
  return storedObject(m_db, QStringLiteral("app_version"));
}

HttpAnswer DevApi::bypassRuDomains(Context &) {
  return storedObject(m_db, QStringLiteral("domains_bypass-ru"));
}

HttpAnswer DevApi::adblockDomains(Context &) {
  return storedObject(m_db, QStringLiteral("domains_adblock"));
}

} // namespace lirano::dev
