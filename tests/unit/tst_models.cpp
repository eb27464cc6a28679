/*
 * Feeds small JSON objects to the models' fromJson functions and checks defaults, refusals and
 * derived values. Most tests start from a minimal valid object, change one member and decode
 * again; decodeError turns a DecodeError into its text, so a test can check which member was
 * blamed. Day counts are computed against a VirtualClock handed to each call, so time moves only
 * when a test advances it. Round trips through toJson show which members survive being stored.
 */
#include "core/async/virtual_clock.h"
#include "core/models/models.h"

#include <QTest>

using namespace lirano;

namespace {

// JSON written with single quotes, for readability.
Json J(const char *text) {
  // Every single quote is replaced, so a value in these texts cannot contain an apostrophe.
  // Malformed text throws a parse error and not a DecodeError, so decodeError would not catch it.
  return Json::parse(QByteArray(text).replace('\'', '"').toStdString());
}

// The smallest user these tests decode; the defaults test relies on it having no optional members.
Json userJson() {
  return J("{'id': 7, 'username': 'ivan', 'email': 'ivan@example.ru'}");
}

// Builds a user whose subscription ends the given seconds after now; a negative number gives one
// that has already ended. The time goes through its text form, so the decoding of timestamps is
// exercised as well.
User userExpiringIn(const QDateTime &now, qint64 secs, int freeDays = 0) {
  Json j = userJson();
  j["subscription_expires_at"] = formatIsoTimestamp(now.addSecs(secs)).toStdString();
  j["free_days_remaining"] = freeDays;
  return User::fromJson(j);
}

// Returns the message of a DecodeError, or an empty string if nothing was thrown. Other exceptions
// pass through and fail the test, so a refusal of the wrong type is not mistaken for a proper one.
template <typename F> QString decodeError(F f) {
  try {
    f();
  } catch (const DecodeError &e) {
    return e.message();
  }
  return {};
}

} // namespace

class TestModels : public QObject {
  Q_OBJECT
private slots:
  void userDefaults() {
    const User u = User::fromJson(userJson());
    QCOMPARE(u.id, 7);
    QCOMPARE(u.name, QString());
    QCOMPARE(u.isSuperuser, false);
    QCOMPARE(u.maxDevices, 3);
    QCOMPARE(u.freeDaysRemaining, 0);
    QVERIFY(!u.subscriptionPlan && !u.subscriptionExpiresAt && !u.tarifName);
    // The source object is kept unchanged beside the decoded members, without the defaults written
    // into it.
    QVERIFY(u.raw == userJson());
    // Null counts as absent for optional members.
    Json j = userJson();
    // The null must give the default of 3, not an error and not zero.
    j["max_devices"] = nullptr;
    j["name"] = nullptr;
    QCOMPARE(User::fromJson(j).maxDevices, 3);
  }

  // A wrong type is refused even where a conversion would be easy, such as '7' for an id or 1 for
  // a flag. An optional member may be absent, but once present it has to be right.
  void userStrictness_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("field");
    // clang-format off
    QTest::newRow("id missing") << "{'id': null}" << "id";
    QTest::newRow("id as text") << "{'id': '7'}" << "id";
    QTest::newRow("id fraction") << "{'id': 7.5}" << "id";
    QTest::newRow("email missing") << "{'email': null}" << "email";
    QTest::newRow("is_active not bool") << "{'is_active': 1}" << "is_active";
    QTest::newRow("email_verified not bool") << "{'email_verified': 'yes'}" << "email_verified";
    QTest::newRow("max_devices text") << "{'max_devices': '3'}" << "max_devices";
    QTest::newRow("bad expiry") << "{'subscription_expires_at': '31.01.2026'}"
                                << "subscription_expires_at";
    // clang-format on
  }
  void userStrictness() {
    QFETCH(QString, patch);
    QFETCH(QString, field);
    Json j = userJson();
    // In a JSON merge patch a null removes the member, so the id and email rows test a missing
    // member and not one that holds null.
    j.merge_patch(J(patch.toUtf8().constData()));
    if (j.contains("id") && j["id"].is_null())
      j.erase("id");
    const QString error = decodeError([&] { User::fromJson(j); });
    // The name is looked for with its quotes, so "id" cannot match by chance inside a longer word
    // of the message.
    QVERIFY2(error.contains(QLatin1Char('"') + field + QLatin1Char('"')), qPrintable(error));
  }

  void userDays_data() {
    QTest::addColumn<qint64>("secs");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("active");
    // A started day counts as a whole one: 24h30m gives 2 and exactly 24h gives 1. Less than an
    // hour gives 0 instead of rounding up, though the subscription is still active, so zero days
    // must not be read as expired.
    QTest::newRow("24h30m") << qint64(24 * 3600 + 1800) << 2 << true;
    QTest::newRow("25h") << qint64(25 * 3600) << 2 << true;
    QTest::newRow("24h") << qint64(24 * 3600) << 1 << true;
    QTest::newRow("23h") << qint64(23 * 3600) << 1 << true;
    QTest::newRow("1h") << qint64(3600) << 1 << true;
    QTest::newRow("59min") << qint64(59 * 60) << 0 << true;
    QTest::newRow("40min") << qint64(40 * 60) << 0 << true;
    QTest::newRow("past") << qint64(-3600) << 0 << false;
    // The end moment itself no longer counts as active.
    QTest::newRow("now") << qint64(0) << 0 << false;
  }
  void userDays() {
    QFETCH(qint64, secs);
    QFETCH(int, days);
    QFETCH(bool, active);
    VirtualClock clock;
    const User u = userExpiringIn(clock.now(), secs);
    QCOMPARE(u.daysRemaining(clock), days);
    QCOMPARE(u.isSubscriptionActive(clock), active);
  }

  void userDaysFollowTheClock() {
    VirtualClock clock;
    // The user is decoded once and only the clock moves, so a count stored at decoding would fail
    // here. Of 48 hours, 47h30m pass: half an hour is left, which is 0 days but active. One more
    // hour puts the end 30 minutes in the past.
    const User u = userExpiringIn(clock.now(), 48 * 3600);
    QCOMPARE(u.daysRemaining(clock), 2);
    clock.advance(std::chrono::hours(47) + std::chrono::minutes(30));
    QCOMPARE(u.daysRemaining(clock), 0);
    QVERIFY(u.isSubscriptionActive(clock));
    clock.advance(std::chrono::hours(1));
    QVERIFY(!u.isSubscriptionActive(clock));
    // A user without an end date is inactive with 0 days, not subscribed without limit.
    QVERIFY(!User::fromJson(userJson()).isSubscriptionActive(clock));
    QCOMPARE(User::fromJson(userJson()).daysRemaining(clock), 0);
  }

  void daysDisplay_data() {
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("free");
    QTest::addColumn<int>("actualFree");
    QTest::addColumn<int>("paid");
    QTest::addColumn<QString>("text");
    // Free days are capped by the days left and the rest is paid: with 10 left and 3 free, 7 are
    // paid; with 2 left and 5 free, 2 are free and none paid.
    QTest::newRow("paid and free") << 10 << 3 << 3 << 7 << "7 + 3 беспл. дн.";
    QTest::newRow("free exceeds left") << 2 << 5 << 2 << 0 << "2 беспл. дн.";
    QTest::newRow("no free") << 4 << 0 << 0 << 4 << "4 дн.";
    QTest::newRow("all free") << 3 << 3 << 3 << 0 << "3 беспл. дн.";
    // Once nothing is left the free days no longer count, and the text drops the free wording.
    QTest::newRow("expired") << 0 << 5 << 0 << 0 << "0 дн.";
  }
  void daysDisplay() {
    QFETCH(int, days);
    QFETCH(int, free);
    QFETCH(int, actualFree);
    QFETCH(int, paid);
    QFETCH(QString, text);
    VirtualClock clock;
    // A little under whole days, so the rounding up gives exactly `days`.
    const User u = userExpiringIn(clock.now(), days == 0 ? -60 : qint64(days) * 86400 - 60, free);
    // Checks the setup first: if the rounding were off, the split below would fail for a
    // misleading reason. For 10 days the end lies 863940 seconds ahead, which rounds up to 10.
    QCOMPARE(u.daysRemaining(clock), days);
    QCOMPARE(u.actualFreeDays(clock), actualFree);
    QCOMPARE(u.paidDaysRemaining(clock), paid);
    QCOMPARE(u.daysDisplay(clock), text);
  }

  void timestamps_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("utcMs"); // -1: must fail; 0: local time, only checked to parse
    QTest::newRow("utc Z") << "2026-03-01T09:30:00Z" << qint64(1772357400000);
    // Digits beyond milliseconds are cut: .123456 adds 123.
    QTest::newRow("fraction Z") << "2026-03-01T09:30:00.123456Z" << qint64(1772357400123);
    // The offset is subtracted to reach UTC: 12:30 at +03:00 is 09:30, and in the row after next
    // 04:30 at -05:00 is 09:30 as well.
    QTest::newRow("offset") << "2026-03-01T12:30:00+03:00" << qint64(1772357400000);
    QTest::newRow("offset compact") << "2026-03-01T12:30:00+0300" << qint64(1772357400000);
    QTest::newRow("negative offset") << "2026-03-01T04:30:00-05:00" << qint64(1772357400000);
    QTest::newRow("blank separator") << "2026-03-01 09:30:00Z" << qint64(1772357400000);
    QTest::newRow("no seconds") << "2026-03-01T09:30Z" << qint64(1772357400000);
    // Without a zone the moment depends on the machine's time zone, so no fixed number can be
    // expected.
    QTest::newRow("naive is local") << "2026-03-01T09:30:00.5" << qint64(0);
    QTest::newRow("date only") << "2026-03-01" << qint64(0);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("garbage") << "soon" << qint64(-1);
    QTest::newRow("day first") << "01.03.2026" << qint64(-1);
    QTest::newRow("slashes") << "2026/03/01T09:30:00Z" << qint64(-1);
    QTest::newRow("month 13") << "2026-13-01T00:00:00Z" << qint64(-1);
    QTest::newRow("feb 30") << "2026-02-30T00:00:00Z" << qint64(-1);
    // ISO 8601 has a notation with 24:00 for the end of a day, but this parser refuses it. The
    // leap-second form in the next row is refused too.
    QTest::newRow("hour 24") << "2026-03-01T24:00:00Z" << qint64(-1);
    QTest::newRow("second 60") << "2026-03-01T10:00:60Z" << qint64(-1);
    QTest::newRow("trailing text") << "2026-03-01T10:00:00Z tomorrow" << qint64(-1);
    QTest::newRow("short year") << "26-03-01T10:00:00Z" << qint64(-1);
    // A date alone is accepted above, but a zone needs a time to apply to.
    QTest::newRow("zone without time") << "2026-03-01Z" << qint64(-1);
    QTest::newRow("bad offset") << "2026-03-01T10:00:00+25:00" << qint64(-1);
  }
  void timestamps() {
    QFETCH(QString, text);
    QFETCH(qint64, utcMs);
    const auto t = parseIsoTimestamp(text);
    if (utcMs < 0) {
      QVERIFY2(!t, qPrintable(text));
      // Leaves here because the checks below dereference the result, which is empty for a refused
      // text.
      return;
    }
    QVERIFY2(t && t->isValid(), qPrintable(text));
    if (utcMs > 0)
      QCOMPARE(t->toMSecsSinceEpoch(), utcMs);
    // The written form reads back to the same moment.
    QCOMPARE(parseIsoTimestamp(formatIsoTimestamp(*t))->toMSecsSinceEpoch(),
             t->toMSecsSinceEpoch());
  }

  void planDecoding() {
    // The price is a whole number in the JSON and still decodes as a double, while the same number
    // as text is refused further down.
    const Plan p = Plan::fromJson(J("{'id': 1, 'code': 'month', 'name': 'Месяц', 'price': 149}"));
    QCOMPARE(p.price, 149.0);
    QCOMPARE(p.maxDevices, 3);
    QCOMPARE(p.periodDays, 30);
    QCOMPARE(p.isTrial, false);
    QVERIFY(!p.description);
    // Compares the JSON forms, so a member that toJson forgot or fromJson misread would show up.
    QVERIFY(Plan::fromJson(p.toJson()).toJson() == p.toJson());
    QCOMPARE(Plan::fromJson(J("{'id': 2, 'code': 'y', 'name': 'Год', 'price': 1490.5}")).price,
             1490.5);
    QVERIFY(!decodeError([] {
               Plan::fromJson(J("{'id': 1, 'code': 'm', 'name': 'M', 'price': '149'}"));
             }).isEmpty());
  }

  void vpnKey() {
    Json j = J("{'id': 5, 'connection_key': 'vless://x', 'created_at': '2026-01-10T08:00:00Z',"
               " 'server_online': 3}");
    // server_online is a number here and decodes without complaint, while the same member as a
    // boolean is refused below.
    const VpnKey k = VpnKey::fromJson(j);
    QCOMPARE(k.isActive, true);
    QVERIFY(!k.serverId && !k.serverName);
    QCOMPARE(VpnKey::fromJson(k.toJson()).createdAt, k.createdAt);
    QVERIFY(!k.toJson().contains("server_id")); // absent members are left out
    j["server_online"] = true;
    QVERIFY(decodeError([&] { VpnKey::fromJson(j); }).contains("server_online"));
    // The bad member has to go first, or its error could hide the one expected for created_at. The
    // next time fails on its one-digit hour, and after that the member is missing altogether.
    j.erase("server_online");
    j["created_at"] = "2026-01-10 8:00";
    QVERIFY(decodeError([&] { VpnKey::fromJson(j); }).contains("created_at"));
    j.erase("created_at");
    QVERIFY(decodeError([&] { VpnKey::fromJson(j); }).contains("created_at"));
  }

  void smallRecords() {
    RegionInfo r =
        RegionInfo::fromJson(J("{'id': 1, 'name': 'Нидерланды', 'code': 'nl', 'server_count': 4}"));
    QCOMPARE(r.flagEmoji, QString());
    QVERIFY(!r.pingHost && !r.pingMs);
    r.pingMs = -1; // measured later; the record is not frozen
    QCOMPARE(*r.pingMs, -1);
    QVERIFY(decodeError([] {
              RegionInfo::fromJson(J("{'name': 'x', 'code': 'x'}"));
            }).contains("\"id\""));

    const auto n = NotificationItem::fromJson(
        J("{'id': 3, 'title': 'T', 'body': 'B', 'created_at': '2026-02-01T10:00:00Z'}"));
    QCOMPARE(n.isRead, false);
    QVERIFY(!n.userId);

    // Only the user id is given: the name falls back to "User", the text to empty and the count to
    // 0. The time may be absent, but a malformed one fails the record.
    const auto c = AdminChatItem::fromJson(J("{'user_id': 9}"));
    QCOMPARE(c.username, QStringLiteral("User"));
    QCOMPARE(c.lastMessage, QString());
    QCOMPARE(c.unreadCount, 0);
    QVERIFY(!c.lastMessageAt);
    QVERIFY(decodeError([] {
              AdminChatItem::fromJson(J("{'user_id': 9, 'last_message_at': 'x'}"));
            }).contains("last_message_at"));
  }

  void supportMessage() {
    SupportMessage m = SupportMessage::fromJson(
        J("{'id': 11, 'user_id': 7, 'sender': 'admin', 'image_url': '/u/a.png',"
          " 'created_at': '2026-02-01T10:00:00Z'}"));
    QCOMPARE(m.status, MessageStatus::sent);
    QVERIFY(!m.text && !m.localImageData);
    QCOMPARE(m.isRead, false);
    m.localImageData = QStringLiteral("aGVsbG8=");
    // The copy changes the status and carries over the rest, including the local picture, so the
    // original stays as it was.
    const SupportMessage failed = m.copyWith(MessageStatus::failed);
    QCOMPARE(failed.status, MessageStatus::failed);
    QCOMPARE(failed.localImageData, m.localImageData);
    QCOMPARE(failed.imageUrl, m.imageUrl);
    const Json cached = failed.toJson();
    // A missing text is written as null, unlike the key's absent members, which are left out.
    QVERIFY(cached["text"].is_null());
    // The status is not part of the stored form, so the failed copy reads back as sent. Code that
    // caches messages has to restore the failed state by itself.
    QVERIFY(!cached.contains("status"));
    const SupportMessage back = SupportMessage::fromJson(cached);
    QCOMPARE(back.createdAt, m.createdAt);
    QCOMPARE(back.status, MessageStatus::sent);
  }

  void deviceAuthAndBundle() {
    const Json device =
        J("{'device_id': 'abc', 'device_name': 'Windows PC', 'custom_name': '', 'key_id': 4,"
          " 'connection_key': 'vless://k', 'created_at': '2026-01-01T00:00:00Z'}");
    const Device d = Device::fromJson(device);
    // An empty custom name counts as none, so the device's own name is shown.
    QCOMPARE(d.displayName(), QStringLiteral("Windows PC"));
    // The key is built from the device's members, with key_id becoming its id and the active flag
    // taking its default.
    QCOMPARE(d.key().id, 4);
    QCOMPARE(d.key().isActive, true);
    // An array instead of an object must end in a DecodeError, not in an exception of the JSON
    // library.
    QVERIFY(!decodeError([] { Device::fromJson(Json::array()); }).isEmpty());

    Json auth = Json::object();
    auth["access_token"] = "a";
    auth["refresh_token"] = "r";
    auth["user"] = userJson();
    // A missing list stays distinct from an empty one, here and in the bundle below, so a caller
    // can tell "not sent" from "no devices".
    QVERIFY(!AuthResponse::fromJson(auth).devices);
    auth["devices"] = Json::array({device});
    QCOMPARE(AuthResponse::fromJson(auth).devices->size(), 1);
    auth["devices"].push_back(42); // one bad element fails the whole list
    QVERIFY(!decodeError([&] { AuthResponse::fromJson(auth); }).isEmpty());
    // The bad device is still in the list, so the message can name the token only if the token is
    // read before the devices.
    auth.erase("refresh_token");
    QVERIFY(decodeError([&] { AuthResponse::fromJson(auth); }).contains("refresh_token"));

    Json bundle = Json::object();
    bundle["user"] = userJson();
    StartupBundle b = StartupBundle::fromJson(bundle);
    // With only a user given, the other members take defaults: no device list, a count of 0, no
    // plans and an object for promo.
    QVERIFY(!b.devices);
    QCOMPARE(b.supportUnread, 0);
    QVERIFY(b.plans.isEmpty() && b.referral.empty() && b.promo.is_object());
    bundle["devices"] = Json::array();
    bundle["support_unread"] = 2;
    bundle["plans"] = Json::array({J("{'id': 1, 'code': 'm', 'name': 'M', 'price': 1}")});
    b = StartupBundle::fromJson(bundle);
    QCOMPARE(b.devices->size(), 0);
    QCOMPARE(b.supportUnread, 2);
    QCOMPARE(b.plans.size(), 1);
    // The user is the one member the bundle cannot do without, even when the others are present.
    bundle.erase("user");
    QVERIFY(decodeError([&] { StartupBundle::fromJson(bundle); }).contains("user"));
  }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
