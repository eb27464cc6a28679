// The reference backend's operations over real HTTP: devices and keys, regions, temporary and
// cascade keys, emergency access, plans and prices, promo codes and referrals, notifications,
// support conversations with uploads, and the application answers.

#include "devserver_client.h"

#include "dev_server.h"

#include <QTest>
#include <QUuid>

#include <memory>

using lirano::dev::DevServer;
using lirano::dev::DevServerOptions;
using lirano::test::DevClient;
using lirano::test::HttpResult;

namespace {

// The device id most tests bind. It is plain hex, so it can be appended to a URL path as it
// stands, and comparisons such as the cascade list's device_id can be made against it directly.
const QString kPc = QStringLiteral("0123456789abcdef0123456789abcdef");

// Builds a valid bind-device body. device("a") gives the id "a" and the name "Windows a", and
// custom_name is left out entirely when empty. Refusal tests start from this body and spoil one
// field, so that field alone explains the answer.
QJsonObject device(const QString &id, const QString &custom = {}) {
  QJsonObject o{{"device_id", id},
                {"device_name", "Windows " + id},
                {"device_type", "computer"},
                {"platform", "windows"}};
  if (!custom.isEmpty())
    o.insert("custom_name", custom);
  return o;
}

// Keeps the pairs in the order given. Several routes here are POSTs that read their parameters
// from the query string, so the tests pass this next to an empty JSON body.
QUrlQuery query(std::initializer_list<std::pair<QString, QString>> items) {
  QUrlQuery q;
  for (const auto &[k, v] : items)
    q.addQueryItem(k, v);
  return q;
}

// imageUploads sends these bytes under a JPEG content type and still expects a stored name ending
// in .png, so they must stay recognisable as PNG by content.
QByteArray tinyPng() {
  return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8"
                                "BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

// A short header followed by plain text, not a complete picture. It is accepted only while the
// server judges an image by its leading bytes; a server that decoded whole pictures would need a
// real file here.
QByteArray tinyJpeg() {
  return QByteArray::fromHex("ffd8ffe000104a46494600") + "rest";
}

// A signed-in user on its own server.
struct World {
  // Declared before the client, so it is constructed first and destroyed last: the client does not
  // outlive the server it talks to.
  DevServer server;
  DevClient client;
  // Filled by the constructor from signUp(); the server-side helpers such as setSubscription and
  // recordPayment take this id.
  int userId = -1;

  // The client starts with an empty base because the addresses are read from the server only after
  // listen(). The order matters: listen, then setBase, then signUp, which is already a real
  // request. The account is left signed in, on the trial plan.
  explicit World(DevServerOptions options = {}) : server(options), client({}) {
    server.listen();
    client.setBase(server.baseUrl(), server.uploadUrl());
    userId = client.signUp("ivan");
  }
  // Writes the plan and expiry straight into the server, counted from now. It is a shortcut past
  // recordPayment, which also spends promo uses and adds a notification, so use that one when the
  // effects of paying are under test.
  void paidPlan(const QString &code, int days = 30) {
    server.setSubscription(userId, code, QDateTime::currentDateTimeUtc().addDays(days));
  }
};

// Takes the credentials from the running server's own options, so the tests hold no copy of them.
// The client stays signed in afterwards, and the returned account object lets the caller check
// is_superuser.
QJsonObject signInAdmin(DevServer &server, DevClient &admin) {
  admin.signIn(server.options().adminUsername, server.options().adminPassword);
  return admin.get("/auth/me").object();
}

} // namespace

// Each slot creates its own World, and with it its own server and account, so no test depends on
// what another left behind. Within a slot the order of steps does matter: many checks rely on
// devices, payments or offline servers set up a few lines earlier.
class TestDevServerOperations : public QObject {
  Q_OBJECT

private slots:
  void bindingGivesEachDeviceARealityKey();
  void bindingRefusals();
  void unbindAndRebindElsewhere();
  void regionsListPingHosts();
  void switchRegionReissuesTheKey();
  void temporaryKeysHonourExclusions();
  void connectionHealthFollowsServerState();
  void cascadeKeysAppearAfterProvisioning();
  void emergencyAccessOncePerMonth();
  void plansAndPlainPrices();
  void promoCodes();
  void discountsCombineLikeTheClientShowsThem();
  void referralProgramme();
  void upgradePrice();
  void notifications();
  void supportConversationAndReadFlags();
  void adminRoutesNeedSuperuser();
  void imageUploads();
  void appAnswersAndDomainLists();
};

// Binds one device, reads it back through the device list, then takes the connection key apart as
// a URL to check that a client could use it.
void TestDevServerOperations::bindingGivesEachDeviceARealityKey() {
  World w;
  auto r = w.client.post("/vpn-keys/bind-device", device(kPc, "Рабочий"));
  QCOMPARE(r.status, 200);
  QVERIFY(r.array().size() == 1); // the account's device list
  // Read again with a separate request, so the checks cover what was stored and not just what the
  // bind call answered.
  const auto d = w.client.get("/vpn-keys/devices").array().first().toObject();
  QCOMPARE(d.value("custom_name").toString(), QStringLiteral("Рабочий"));
  QCOMPARE(d.value("device_type").toString(), QStringLiteral("computer"));
  QCOMPARE(d.value("server_location").toString(), QStringLiteral("Нидерланды"));
  QVERIFY(d.value("key_id").toInt() > 0);
  QVERIFY(d.value("is_active").toBool());
  QVERIFY(QDateTime::fromString(d.value("created_at").toString(), Qt::ISODate).isValid());

  // The key is an ordinary URL: the user part carries the account's UUID, host and port name the
  // server, and the query holds the transport settings.
  const QUrl link(d.value("connection_key").toString());
  QCOMPARE(link.scheme(), QStringLiteral("vless"));
  QVERIFY(!QUuid(link.userName()).isNull());
  QCOMPARE(link.host(), QStringLiteral("127.0.0.1"));
  QCOMPARE(link.port(), int(w.server.port())); // loopback: probes never leave the machine
  const QUrlQuery q(link);
  QCOMPARE(q.queryItemValue("security"), QStringLiteral("reality"));
  QCOMPARE(q.queryItemValue("flow"), QStringLiteral("xtls-rprx-vision"));
  // The public key travels as URL-safe base64, and 32 bytes is the size of an X25519 key. Decoding
  // it catches a key that is present but cut short or padded wrongly.
  QCOMPARE(QByteArray::fromBase64(q.queryItemValue("pbk").toLatin1(), QByteArray::Base64UrlEncoding)
               .size(),
           32);
  // The short id is written in hex, two digits per byte, so an odd length could not be turned back
  // into bytes.
  QCOMPARE(q.queryItemValue("sid").size() % 2, 0);
  QVERIFY(!q.queryItemValue("sni").isEmpty());

  // A second device gets a key of its own.
  QCOMPARE(w.client.post("/vpn-keys/bind-device", device("second")).status, 200);
  const auto devices = w.client.get("/vpn-keys/devices").array();
  QCOMPARE(devices.size(), 2);
  QVERIFY(devices[0].toObject().value("connection_key") !=
          devices[1].toObject().value("connection_key"));
}

// The steps build on each other: device a takes the first place, its repeat is refused while two
// places are still free, b and c fill the limit, and d is one too many. The repeat can therefore
// not be mistaken for the limit.
void TestDevServerOperations::bindingRefusals() {
  World w; // trial: 3 devices
  QCOMPARE(w.client.post("/vpn-keys/bind-device", device("a")).status, 200);
  // The same computer again: 400 without a limit word (the app counts it as bound).
  auto r = w.client.post("/vpn-keys/bind-device", device("a"));
  QCOMPARE(r.status, 400);
  QVERIFY(!r.detail().contains("максимум"));
  QCOMPARE(w.client.post("/vpn-keys/bind-device", device("b")).status, 200);
  QCOMPARE(w.client.post("/vpn-keys/bind-device", device("c")).status, 200);
  // Same 400 as for the repeated device; only the word in the detail text tells the two refusals
  // apart, so both the status and the text are checked.
  r = w.client.post("/vpn-keys/bind-device", device("d"));
  QCOMPARE(r.status, 400);
  QVERIFY(r.detail().contains("максимум"));

  // The account is already full here, yet the answer names the bad field. The body is thus
  // validated before the devices are counted.
  QJsonObject bad = device("d");
  bad.insert("device_type", "toaster");
  QCOMPARE(w.client.post("/vpn-keys/bind-device", bad).invalidField(),
           QStringLiteral("device_type"));
  bad = device("d");
  bad.remove("device_id");
  QCOMPARE(w.client.post("/vpn-keys/bind-device", bad).invalidField(), QStringLiteral("device_id"));

  // The device limit is still reached, but the status changes from 400 to 403: an expired
  // subscription is reported ahead of the limit.
  w.server.setSubscription(w.userId, "trial", QDateTime::currentDateTimeUtc().addSecs(-60));
  QCOMPARE(w.client.post("/vpn-keys/bind-device", device("d")).status, 403);
}

// Follows one device id through two accounts on the same server, checking both device lists after
// it moves.
void TestDevServerOperations::unbindAndRebindElsewhere() {
  World w;
  w.client.post("/vpn-keys/bind-device", device(kPc));
  QCOMPARE(w.client.del("/vpn-keys/devices/unknown").status, 404);

  // Another account takes the same computer: it leaves the first account.
  DevClient other(w.server.baseUrl());
  other.signUp("petr");
  // Binding a computer that belongs to another account succeeds and moves it, unlike a repeat
  // within the same account, which bindingRefusals expects to fail with 400.
  QCOMPARE(other.post("/vpn-keys/bind-device", device(kPc)).status, 200);
  QCOMPARE(w.client.get("/vpn-keys/devices").array().size(), 0);
  QCOMPARE(other.del("/vpn-keys/devices/" + kPc).status, 200);
  QCOMPARE(other.get("/vpn-keys/devices").array().size(), 0);
  // The second delete finds nothing, so unbinding is not silently repeatable: 200 the first time,
  // 404 after that.
  QCOMPARE(other.del("/vpn-keys/devices/" + kPc).status, 404);
}

void TestDevServerOperations::regionsListPingHosts() {
  World w;
  // Drops the sign-in before asking. A refused request would yield no regions and fail the size
  // check below, so this also shows that the list is public.
  w.client.token.clear();
  const auto regions = w.client.get("/regions/list").array();
  QVERIFY(regions.size() >= 4);
  // Indexed by code so the checks do not depend on the order of the list. Looking up a missing
  // code yields an empty object, so a lost "nl" fails its comparison instead of crashing.
  QHash<QString, QJsonObject> byCode;
  for (const auto &r : regions)
    byCode.insert(r.toObject().value("code").toString(), r.toObject());
  // Reachable (this server), unresolvable, and without a ping host.
  QCOMPARE(byCode["nl"].value("ping_host").toString(),
           QStringLiteral("127.0.0.1:%1").arg(w.server.port()));
  // The .invalid top-level domain is reserved and does not resolve, which gives a failed ping the
  // same way on any network.
  QVERIFY(byCode["fi"].value("ping_host").toString().contains(".invalid"));
  QVERIFY(!byCode["tr"].contains("ping_host"));
  QCOMPARE(byCode["de"].value("flag_emoji").toString(), QStringLiteral("🇩🇪"));
  QVERIFY(byCode["nl"].value("server_count").toInt() > 0);

  w.server.setRegionPingHost("tr", "tr.example.invalid");
  // An empty host removes the ping_host field from the answer instead of sending an empty string,
  // as the loop below checks for nl.
  w.server.setRegionPingHost("nl", {});
  for (const auto &r : w.client.get("/regions/list").array()) {
    const auto o = r.toObject();
    if (o.value("code") == "tr")
      QCOMPARE(o.value("ping_host").toString(), QStringLiteral("tr.example.invalid"));
    if (o.value("code") == "nl")
      QVERIFY(!o.contains("ping_host"));
  }
}

// One successful switch, then the refusals one by one: unknown region, unknown device, missing
// parameter, no server available, expired subscription.
void TestDevServerOperations::switchRegionReissuesTheKey() {
  World w;
  w.client.post("/vpn-keys/bind-device", device(kPc));
  // Kept to prove that the switch issues a different key and does not merely relabel the old one.
  const QString before = w.client.get("/vpn-keys/devices")
                             .array()
                             .first()
                             .toObject()
                             .value("connection_key")
                             .toString();

  auto r = w.client.post("/vpn-keys/switch-region", {},
                         query({{"region_code", "de"}, {"device_id", kPc}}));
  QCOMPARE(r.status, 200);
  const auto key = r.object();
  QCOMPARE(key.value("region_code").toString(), QStringLiteral("de"));
  QVERIFY(key.value("server_name").toString().startsWith("DE-"));
  QVERIFY(key.value("connection_key").toString() != before);
  QVERIFY(key.contains("created_at") && key.value("id").toInt() > 0);
  // Asking for the list by region must give the very key the switch returned, which shows the new
  // key was stored for this device.
  const auto d =
      w.client.get("/vpn-keys/devices", query({{"region", "de"}})).array().first().toObject();
  QCOMPARE(d.value("connection_key"), key.value("connection_key"));
  QCOMPARE(d.value("server_location").toString(), QStringLiteral("Германия"));

  QCOMPARE(
      w.client
          .post("/vpn-keys/switch-region", {}, query({{"region_code", "xx"}, {"device_id", kPc}}))
          .status,
      404);
  QCOMPARE(w.client
               .post("/vpn-keys/switch-region", {},
                     query({{"region_code", "de"}, {"device_id", "nope"}}))
               .status,
           404);
  // A missing parameter is a validation error, 422 naming the field, while a well-formed but
  // unknown id above gives 404.
  r = w.client.post("/vpn-keys/switch-region", {}, query({{"region_code", "de"}}));
  QCOMPARE(r.status, 422);
  QCOMPARE(r.invalidField(), QStringLiteral("device_id"));
  // With server 41 offline, tr has nothing to issue a key from. The region itself is known, so the
  // answer is 503 and not the 404 given for "xx".
  w.server.setServerOnline(41, false);
  QCOMPARE(
      w.client
          .post("/vpn-keys/switch-region", {}, query({{"region_code", "tr"}, {"device_id", kPc}}))
          .status,
      503);
  // Region de worked earlier in this test for the same device, so the expired subscription is the
  // only reason left for the 403.
  w.server.setSubscription(w.userId, "trial", QDateTime::currentDateTimeUtc().addSecs(-1));
  QCOMPARE(
      w.client
          .post("/vpn-keys/switch-region", {}, query({{"region_code", "de"}, {"device_id", kPc}}))
          .status,
      403);
}

void TestDevServerOperations::temporaryKeysHonourExclusions() {
  World w;
  // Wraps the route so each case below shows only its parameters. No device is bound in this test:
  // a temporary key needs just the signed-in account.
  auto temp = [&](const QUrlQuery &q) {
    return w.client.post("/vpn-keys/activate-temporary", {}, q);
  };
  auto r = temp(query({{"exclude_region", "nl"}}));
  QCOMPARE(r.status, 200);
  QVERIFY(r.object().value("region_code").toString() != "nl");
  QVERIFY(r.object().value("connection_key").toString().startsWith("vless://"));
  QVERIFY(r.object().contains("hosting_id"));

  // Excluded ids are skipped; within a region the asked hosting comes first.
  r = temp(query({{"exclude_region", "nl"}, {"exclude_server_ids", "21,22"}}));
  QCOMPARE(r.object().value("region_code").toString(), QStringLiteral("fi"));
  // Hosting 2 inside nl leads to server 12. The next case asks for a hosting that is not there and
  // still gets a key from nl, so hosting_id is a preference while region is a condition.
  r = temp(query({{"region", "nl"}, {"hosting_id", "2"}}));
  QCOMPARE(r.object().value("server_id").toInt(), 12);
  r = temp(query({{"region", "nl"}, {"hosting_id", "7"}})); // unknown hosting: any in region
  QCOMPARE(r.object().value("region_code").toString(), QStringLiteral("nl"));
  // Stays in force for the rest of the test. With 11 offline, server 12 is what remains in nl, and
  // excluding 12 as well empties the region.
  w.server.setServerOnline(11, false);
  r = temp(query({{"region", "nl"}}));
  QCOMPARE(r.object().value("server_id").toInt(), 12);

  // Nothing left: an empty key, which the app reads as "no servers".
  r = temp(query({{"region", "nl"}, {"exclude_server_ids", "12"}}));
  QCOMPARE(r.status, 200);
  QCOMPARE(r.object().value("connection_key").toString(), QString());

  // One unreadable entry rejects the whole list. The valid 12 is not applied on its own, so a
  // malformed exclusion cannot pass unnoticed.
  QCOMPARE(temp(query({{"exclude_server_ids", "12,x"}})).invalidField(),
           QStringLiteral("exclude_server_ids"));
  r = w.client.post("/vpn-keys/deactivate-temporary");
  QCOMPARE(r.status, 200);
  QVERIFY(r.object().value("success").toBool());
}

// Takes the key id and server id from the device list, switches that server off and expects the
// health answer for the same key to follow.
void TestDevServerOperations::connectionHealthFollowsServerState() {
  World w;
  w.client.post("/vpn-keys/bind-device", device(kPc));
  const auto d = w.client.get("/vpn-keys/devices").array().first().toObject();
  const QString keyId = QString::number(d.value("key_id").toInt());
  auto r = w.client.get("/vpn-keys/connection-health", query({{"key_id", keyId}}));
  QCOMPARE(r.status, 200);
  // The flag is the number 1 or 0, not a JSON boolean: toInt() on true would return its default of
  // 0 and fail here.
  QCOMPARE(r.object().value("server_online").toInt(), 1);
  w.server.setServerOnline(d.value("server_id").toInt(), false);
  QCOMPARE(w.client.get("/vpn-keys/connection-health", query({{"key_id", keyId}}))
               .object()
               .value("server_online")
               .toInt(),
           0);
  // An id that matches no key gives 404, while leaving the parameter out gives 422.
  QCOMPARE(w.client.get("/vpn-keys/connection-health", query({{"key_id", "999"}})).status, 404);
  QCOMPARE(w.client.get("/vpn-keys/connection-health").status, 422);
  // Temporary keys answer too.
  const auto temp = w.client.post("/vpn-keys/activate-temporary").object();
  QCOMPARE(w.client
               .get("/vpn-keys/connection-health",
                    query({{"key_id", QString::number(temp.value("id").toInt())}}))
               .status,
           200);
}

void TestDevServerOperations::cascadeKeysAppearAfterProvisioning() {
  DevServerOptions options;
  // An hour is far longer than the test runs, so anything that appears in the cascade list was put
  // there by an explicit call and not by time passing.
  options.provisioningDelaySec = 3600;
  World w(options);
  w.client.post("/vpn-keys/bind-device", device(kPc));
  auto r = w.client.get("/vpn-keys/cascade/list", query({{"device_id", kPc}}));
  QCOMPARE(r.status, 200);
  QCOMPARE(r.object().value("device_id").toString(), kPc);
  // While provisioning is pending, a bound device gets 200 with an empty list. The 404 further
  // down is kept for devices the account does not have.
  QVERIFY(r.object().value("countries").toArray().isEmpty());

  // "create" provisions at once; the list shows the same set afterwards.
  r = w.client.post("/vpn-keys/cascade/create",
                    {{"device_id", kPc}, {"device_name", "Windows PC"}});
  QCOMPARE(r.status, 200);
  const auto countries = r.object().value("countries").toArray();
  QVERIFY(countries.size() >= 3);
  const auto first = countries.first().toObject();
  QVERIFY(!first.value("country").toString().isEmpty());
  QVERIFY(!first.value("label").toString().isEmpty());
  const auto relay = first.value("relays").toArray().first().toObject();
  // toString() gives an empty string for a missing or non-string value, so this checks presence
  // and type together. The port is checked separately below because it must be a number.
  for (const char *key : {"relay_id", "relay_ip", "connection_key"})
    QVERIFY(!relay.value(key).toString().isEmpty());
  QVERIFY(relay.value("port").isDouble());
  QVERIFY(relay.value("connection_key").toString().startsWith("vless://"));
  // Compares the whole structure, keys included. If "create" made a set that was not stored, or
  // the list generated a fresh one, the two would differ.
  QCOMPARE(w.client.get("/vpn-keys/cascade/list", query({{"device_id", kPc}}))
               .object()
               .value("countries"),
           QJsonValue(countries));

  // Without a delay the list is ready straight after binding; unknown devices are refused.
  w.server.setProvisioningDelay(0);
  w.client.post("/vpn-keys/bind-device", device("second"));
  QVERIFY(!w.client.get("/vpn-keys/cascade/list", query({{"device_id", "second"}}))
               .object()
               .value("countries")
               .toArray()
               .isEmpty());
  QCOMPARE(w.client.get("/vpn-keys/cascade/list", query({{"device_id", "other"}})).status, 404);
  QCOMPARE(w.client.post("/vpn-keys/cascade/create", {{"device_id", "other"}}).status, 404);

  w.server.setProvisioningDelay(3600);
  w.client.post("/vpn-keys/bind-device", device("third")); // trial allows 2: pay first
  w.paidPlan("plan_6");
  w.client.post("/vpn-keys/bind-device", device("third"));
  // The delay is an hour again, so only this call can have filled the list by the time it is read.
  w.server.provisionCascade("third");
  QVERIFY(!w.client.get("/vpn-keys/cascade/list", query({{"device_id", "third"}}))
               .object()
               .value("countries")
               .toArray()
               .isEmpty());
}

// Walks through the three states in order: a running trial is refused, an expired one gets an hour
// of access, and a second request in the same month is refused.
void TestDevServerOperations::emergencyAccessOncePerMonth() {
  World w;
  const QJsonObject body{
      {"device_id", kPc}, {"device_name", "Windows PC"}, {"platform", "windows"}};
  QCOMPARE(w.client.post("/vpn-keys/emergency-access", body).status, 400); // trial still runs

  w.server.setSubscription(w.userId, "trial", QDateTime::currentDateTimeUtc().addSecs(-10));
  auto r = w.client.post("/vpn-keys/emergency-access", body);
  QCOMPARE(r.status, 200);
  QVERIFY(r.object().value("success").toBool());
  QVERIFY(r.object().value("connection_key").toString().startsWith("vless://"));
  const auto me = w.client.get("/auth/me").object();
  QCOMPARE(me.value("subscription_plan").toString(), QStringLiteral("emergency"));
  // Expects about one hour from now. The 60-second margin covers the time between the server
  // setting the expiry and this comparison.
  const auto expiry = w.server.subscriptionExpiry(w.userId);
  QVERIFY(qAbs(expiry.secsTo(QDateTime::currentDateTimeUtc().addSecs(3600))) < 60);
  // No bind-device call was made in this test, so the single device in the list was added by the
  // emergency route itself.
  QCOMPARE(w.client.get("/vpn-keys/devices").array().size(), 1); // bound on the spot

  // The emergency hour is put in the past first. Otherwise the refusal could be explained by
  // access that is still running; this way only the monthly limit remains, and the detail text
  // confirms it.
  w.server.setSubscription(w.userId, "emergency", QDateTime::currentDateTimeUtc().addSecs(-10));
  r = w.client.post("/vpn-keys/emergency-access", body);
  QCOMPARE(r.status, 400);
  QVERIFY(r.detail().contains("месяце"));
}

void TestDevServerOperations::plansAndPlainPrices() {
  World w;
  // Has no account, which shows that plans can be listed without signing in.
  DevClient anonymous(w.server.baseUrl());
  const auto plans = anonymous.get("/plans/list").array();
  QStringList codes;
  for (const auto &p : plans)
    codes << p.toObject().value("code").toString();
  // Checks the order as well as the set. The lookups by position that follow, plans[2] for plan_4
  // and plans[0] for the trial, rely on it; a mismatch leaves the test before they run.
  QCOMPARE(codes, QStringList({"trial", "plan_3", "plan_4", "plan_6"}));
  const auto plan4 = plans[2].toObject();
  QCOMPARE(plan4.value("name").toString(), QStringLiteral("Стандарт"));
  QCOMPARE(plan4.value("max_devices").toInt(), 4);
  QCOMPARE(plan4.value("period_days").toInt(), 30);
  QVERIFY(plans[0].toObject().value("is_trial").toBool());

  // A trial account with no promo code or referral: nothing is deducted, so final and original
  // price both equal the listed one. Comparing with the list keeps the amount out of this test.
  auto r = w.client.get("/payments/calculate-price", query({{"plan_code", "plan_4"}}));
  QCOMPARE(r.status, 200);
  QCOMPARE(r.object().value("final_price").toDouble(), plan4.value("price").toDouble());
  QCOMPARE(r.object().value("original_price").toDouble(), plan4.value("price").toDouble());
  QCOMPARE(r.object().value("is_upgrade").toBool(), false);
  QCOMPARE(w.client.get("/payments/calculate-price", query({{"plan_code", "nope"}})).status, 404);
  QCOMPARE(w.client.get("/payments/calculate-price").status, 422);

  r = w.client.get("/payments/calculate-prices", query({{"plan_codes", "plan_3,plan_6,nope"}}));
  QCOMPARE(r.status, 200);
  QVERIFY(r.object().value("plan_3").isObject());
  QVERIFY(r.object().value("plan_6").isObject());
  // An unknown code does not fail the batch as it does the single request above. The entry must be
  // present with a JSON null, since isNull() is false for a missing key.
  QVERIFY(r.object().value("nope").isNull());
}

void TestDevServerOperations::promoCodes() {
  World w;
  auto apply = [&](const QString &code) {
    return w.client.post("/promo-codes/apply", {{"code", code}});
  };
  auto r = apply(" lirano10 "); // codes are case-insensitive, trimmed
  QCOMPARE(r.status, 200);
  QVERIFY(r.object().value("success").toBool());
  QVERIFY(!r.object().value("message").toString().isEmpty());
  // Written differently from the first attempt but still refused, so the once-per-user rule works
  // on the normalised code.
  QCOMPARE(apply("LIRANO10").status, 400); // once per user
  QCOMPARE(apply("NOSUCH").status, 404);
  // An expired code is known but unusable: 400 with the reason in the text, where an unknown one
  // gives 404.
  r = apply("OLD5");
  QCOMPARE(r.status, 400);
  QVERIFY(r.detail().contains("истёк"));
  QCOMPARE(apply("WELCOME20").status, 200);
  QCOMPARE(w.client.post("/promo-codes/apply", {}).invalidField(), QStringLiteral("code"));

  // Two entries, for the two codes that were accepted; the refused attempts leave no trace. They
  // come in the order applied: the permanent 10% first, the single-use code second.
  const auto usages = w.client.get("/promo-codes/my").object().value("usages").toArray();
  QCOMPARE(usages.size(), 2);
  QCOMPARE(usages[0].toObject().value("is_permanent").toBool(), true);
  QCOMPARE(usages[0].toObject().value("discount_percent").toInt(), 10);
  QCOMPARE(usages[1].toObject().value("is_permanent").toBool(), false);
  QCOMPARE(usages[1].toObject().value("uses_remaining").toInt(), 1);

  // A free-days code extends the running subscription.
  const auto before = w.server.subscriptionExpiry(w.userId);
  QCOMPARE(apply("FREEWEEK").status, 200);
  QCOMPARE(before.daysTo(w.server.subscriptionExpiry(w.userId)), 7);
  QCOMPARE(w.client.get("/auth/me").object().value("free_days_remaining").toInt(), 7);
}

void TestDevServerOperations::discountsCombineLikeTheClientShowsThem() {
  World w;
  // With two arguments the code is a lasting discount; the third argument, 2 for ONCE7, limits it
  // to that many payments.
  w.server.addPromoCode("PERM5", 5);
  w.server.addPromoCode("ONCE7", 7, 2);
  w.client.post("/promo-codes/apply", {{"code", "PERM5"}});
  w.client.post("/promo-codes/apply", {{"code", "ONCE7"}});
  // plan_6 costs 299: 12% off = 263.12 -> 263
  auto r = w.client.get("/payments/calculate-price", query({{"plan_code", "plan_6"}}));
  // Percentages are added, 5 + 7 = 12. Applying them one after the other would give 0.95 * 0.93 =
  // 0.8835, about 11.65% off.
  QCOMPARE(r.object().value("discount_percent").toInt(), 12);
  // toInt() returns 0 for a fractional number, so this also requires the server to send a whole
  // price, not 263.12.
  QCOMPARE(r.object().value("final_price").toInt(), 263);

  // Paying spends one use of the limited code; the second payment spends the last.
  w.server.recordPayment(w.userId, "plan_6");
  auto usages = w.client.get("/promo-codes/my").object().value("usages").toArray();
  // Index 1 is ONCE7, the code applied second. It started with 2 uses, so one payment leaves 1.
  QCOMPARE(usages[1].toObject().value("uses_remaining").toInt(), 1);
  w.server.recordPayment(w.userId, "plan_6");
  r = w.client.get("/payments/calculate-price", query({{"plan_code", "plan_6"}}));
  // A used-up code stops counting while the permanent one goes on: 12 falls back to 5.
  QCOMPARE(r.object().value("discount_percent").toInt(), 5);
  // Two renewals: 60 days on plan_6, with a notice for each payment.
  QCOMPARE(w.client.get("/auth/me").object().value("subscription_plan").toString(),
           QStringLiteral("plan_6"));
  // The second payment adds its 30 days to the first; restarting from now would give about 30. One
  // day of slack is allowed because daysTo() counts calendar dates.
  QVERIFY(qAbs(QDateTime::currentDateTimeUtc().daysTo(w.server.subscriptionExpiry(w.userId)) -
               60) <= 1);
  QCOMPARE(w.client.get("/notifications/my").array().size(), 2);
}

// Follows both sides of one invitation, before and after the friend pays: the friend's one-time
// discount disappears as the inviter's lasting one appears.
void TestDevServerOperations::referralProgramme() {
  World w;
  const auto mine = w.client.get("/referrals/my").object();
  const QString code = mine.value("referral_code").toString();
  QVERIFY(!code.isEmpty());
  QCOMPARE(mine.value("completed_count").toInt(), 0);
  QCOMPARE(mine.value("discount_percent").toInt(), 0);

  DevClient friendClient(w.server.baseUrl());
  // The code is sent in lower case to show that its case does not matter. The id is kept because
  // recordPayment needs it to act for the friend.
  const int friendId =
      friendClient.signUp("drug", "password1", {{"referral_code", code.toLower()}});
  QVERIFY(friendId > 0);
  // The invited user's first purchase is discounted...
  auto invited = friendClient.get("/referrals/my").object();
  QCOMPARE(invited.value("discount_percent").toInt(), 10);
  QCOMPARE(invited.value("discount_source").toString(), QStringLiteral("referral"));
  auto list = w.client.get("/referrals/my").object().value("referrals").toArray();
  QCOMPARE(list.first().toObject().value("referee_username").toString(), QStringLiteral("drug"));
  QCOMPARE(list.first().toObject().value("status").toString(), QStringLiteral("pending"));

  // ...and once the friend pays, the inviter has a permanent 3% per paid friend.
  w.server.recordPayment(friendId, "plan_3");
  invited = friendClient.get("/referrals/my").object();
  QCOMPARE(invited.value("discount_percent").toInt(), 0);
  const auto after = w.client.get("/referrals/my").object();
  QCOMPARE(after.value("completed_count").toInt(), 1);
  QCOMPARE(after.value("discount_percent").toInt(), 3);
  QCOMPARE(after.value("discount_source").toString(), QStringLiteral("referrer"));
  QCOMPARE(after.value("referrals").toArray().first().toObject().value("status").toString(),
           QStringLiteral("completed"));
  // The startup bundle carries its own copy of the referral data, which must agree with
  // /referrals/my.
  QCOMPARE(
      w.client.get("/app/startup").object().value("referral").toObject().value("completed_count"),
      QJsonValue(1));
}

void TestDevServerOperations::upgradePrice() {
  World w;
  // Sets ten days left on plan_3 exactly, since the credit for unused time is worked out from the
  // remaining days.
  w.paidPlan("plan_3", 10);
  // plan_4 for max(10, 30) days minus the unused 10 days of plan_3: 199 - 149 * 10 / 30 = 149.3
  auto r = w.client.get("/payments/calculate-price", query({{"plan_code", "plan_4"}}));
  QCOMPARE(r.object().value("is_upgrade").toBool(), true);
  const int full = r.object().value("upgrade_price_no_discount").toInt();
  // The range of one either way around 149 leaves room for rounding and for the moments that pass
  // between setting the expiry and asking.
  QVERIFY(full >= 148 && full <= 150);
  // This account has no discount, so the final price must equal the upgrade price before
  // discounts.
  QCOMPARE(r.object().value("final_price").toInt(), full);
  // A plan for fewer devices, or the same plan, is not an upgrade.
  r = w.client.get("/payments/calculate-prices", query({{"plan_codes", "plan_3"}}));
  QCOMPARE(r.object().value("plan_3").toObject().value("is_upgrade").toBool(), false);

  // After paying, the account shows the new plan at once, along with the device limit and display
  // name that belong to it.
  w.server.recordPayment(w.userId, "plan_4");
  const auto me = w.client.get("/auth/me").object();
  QCOMPARE(me.value("subscription_plan").toString(), QStringLiteral("plan_4"));
  QCOMPARE(me.value("max_devices").toInt(), 4);
  QCOMPARE(me.value("tarif_name").toString(), QStringLiteral("Стандарт"));
}

void TestDevServerOperations::notifications() {
  World w;
  const int first = w.server.addNotification(w.userId, "Добро пожаловать", "Текст");
  const int second = w.server.addNotification(w.userId, "Скидка", "Ещё текст");
  DevClient other(w.server.baseUrl());
  const int otherId = other.signUp("petr");
  // Belongs to the other account. It is used to show that lists, reading and deleting stay within
  // one's own notifications.
  const int foreign = w.server.addNotification(otherId, "Чужое", "x");

  auto list = w.client.get("/notifications/my").array();
  QCOMPARE(list.size(), 2);
  // The one added last comes first, so "first" is found at index 1 in the check after it is marked
  // read.
  QCOMPARE(list[0].toObject().value("id").toInt(), second); // newest first
  QCOMPARE(list[0].toObject().value("is_read").toBool(), false);
  QCOMPARE(list[0].toObject().value("user_id").toInt(), w.userId);

  QCOMPARE(w.client.post(QStringLiteral("/notifications/%1/read").arg(first)).status, 200);
  // Someone else's notification is answered like one that does not exist, so the answer does not
  // reveal that the id is in use.
  QCOMPARE(w.client.post(QStringLiteral("/notifications/%1/read").arg(foreign)).status, 404);
  list = w.client.get("/notifications/my").array();
  QCOMPARE(list[1].toObject().value("is_read").toBool(), true);
  QCOMPARE(w.client.post("/notifications/read-all").status, 200);
  QCOMPARE(w.client.get("/notifications/my").array()[0].toObject().value("is_read").toBool(), true);
  QCOMPARE(w.client.del(QStringLiteral("/notifications/%1").arg(foreign)).status, 404);
  QCOMPARE(w.client.del(QStringLiteral("/notifications/%1").arg(first)).status, 200);
  QCOMPARE(w.client.get("/notifications/my").array().size(), 1);
  // The foreign notification is still there, so the refused delete above really had no effect.
  QCOMPARE(other.get("/notifications/my").array().size(), 1);
}

// Plays both ends of one conversation with two clients on the same server. Unread counts run in
// both directions: the admin's cover what the user wrote, the user's cover the replies.
void TestDevServerOperations::supportConversationAndReadFlags() {
  World w;
  DevClient admin(w.server.baseUrl());
  QVERIFY(signInAdmin(w.server, admin).value("is_superuser").toBool());

  auto r = w.client.post("/support/send", {{"text", "Здравствуйте"}});
  QCOMPARE(r.status, 200);
  QCOMPARE(r.object().value("sender").toString(), QStringLiteral("user"));
  QCOMPARE(r.object().value("user_id").toInt(), w.userId);
  QVERIFY(r.object().value("image_url").isNull());
  // Blank text is refused, and the unread count of 1 below confirms that it was not stored as a
  // second message.
  QCOMPARE(w.client.post("/support/send", {{"text", "  "}}).invalidField(), QStringLiteral("text"));

  auto chats = admin.get("/support/admin/chats").array();
  QCOMPARE(chats.size(), 1);
  auto chat = chats.first().toObject();
  QCOMPARE(chat.value("username").toString(), QStringLiteral("ivan"));
  QCOMPARE(chat.value("last_message").toString(), QStringLiteral("Здравствуйте"));
  QCOMPARE(chat.value("last_message_sender").toString(), QStringLiteral("user"));
  QCOMPARE(chat.value("unread_count").toInt(), 1);

  const QString uid = QString::number(w.userId);
  QCOMPARE(admin.get("/support/admin/chat/" + uid).array().size(), 1);
  QCOMPARE(admin.post("/support/admin/read/" + uid).status, 200);
  QCOMPARE(
      admin.get("/support/admin/chats").array().first().toObject().value("unread_count").toInt(),
      0);
  // Marking the chat as read on the admin side is visible to the user on their own message, so one
  // flag serves both sides.
  QCOMPARE(w.client.get("/support/messages").array().first().toObject().value("is_read").toBool(),
           true);

  r = admin.post("/support/admin/reply/" + uid, {{"text", "Чем помочь?"}});
  QCOMPARE(r.status, 200);
  QCOMPARE(r.object().value("sender").toString(), QStringLiteral("admin"));
  // The result is not assigned to r, which still holds the successful reply; its id is read from
  // there further down.
  QCOMPARE(admin.post("/support/admin/reply/9999", {{"text", "?"}}).status, 404);
  QCOMPARE(w.client.get("/support/unread-count").object().value("unread_count").toInt(), 1);
  QCOMPARE(w.client.get("/app/startup").object().value("support_unread").toInt(), 1);
  chat = admin.get("/support/admin/chats").array().first().toObject();
  QCOMPARE(chat.value("last_message_sender").toString(), QStringLiteral("admin"));

  const int replyId = r.object().value("id").toInt();
  QCOMPARE(w.client.post(QStringLiteral("/support/messages/%1/read").arg(replyId)).status, 200);
  QCOMPARE(w.client.get("/support/unread-count").object().value("unread_count").toInt(), 0);
  DevClient other(w.server.baseUrl());
  other.signUp("petr");
  // Message ids are checked against the caller's account: a different user gets 404 for this reply
  // even though it exists.
  QCOMPARE(other.post(QStringLiteral("/support/messages/%1/read").arg(replyId)).status, 404);
  QCOMPARE(other.get("/support/messages").array().size(), 0);
}

// Separates the two refusals: a signed-in ordinary user gets 403, and a request without a token
// gets 401. The paths use the user's own id, so even one's own conversation is closed through the
// admin routes.
void TestDevServerOperations::adminRoutesNeedSuperuser() {
  World w;
  for (const QString &path : {QStringLiteral("/support/admin/chats"),
                              QStringLiteral("/support/admin/chat/%1").arg(w.userId)})
    QCOMPARE(w.client.get(path).status, 403);
  QCOMPARE(w.client.post(QStringLiteral("/support/admin/read/%1").arg(w.userId)).status, 403);
  QCOMPARE(w.client.post(QStringLiteral("/support/admin/reply/%1").arg(w.userId), {{"text", "x"}})
               .status,
           403);
  w.client.token.clear();
  QCOMPARE(w.client.get("/support/admin/chats").status, 401);
}

void TestDevServerOperations::imageUploads() {
  World w;
  // The app names the type by extension; the server trusts the bytes.
  auto r = w.client.upload("/support/send", tinyPng(), "shot.PNG", "image/jpeg");
  QCOMPARE(r.status, 200);
  // No caption was given, and text comes back as an explicit null, which isNull() tells apart from
  // a missing field.
  QVERIFY(r.object().value("text").isNull());
  QVERIFY(r.object().value("image_url").toString().endsWith(".png"));
  r = w.client.upload("/support/send", tinyJpeg(), "image.jpg", "image/jpeg", "подпись");
  QVERIFY(r.object().value("image_url").toString().endsWith(".jpg"));
  // image_url is relative to the upload address, so the two have to be joined before fetching. The
  // bytes must come back unchanged.
  const auto fetched =
      w.client.getUrl(w.server.uploadUrl() + r.object().value("image_url").toString());
  QCOMPARE(fetched.body, tinyJpeg());
  QCOMPARE(fetched.contentType, QByteArray("image/jpeg"));
  QCOMPARE(w.server.storedImageCount(), 2);

  QCOMPARE(w.client.upload("/support/send", "not an image", "x.png", "image/png").invalidField(),
           QStringLiteral("image"));
  // Text alone does not make an upload valid: with no image content the image field is reported,
  // although a text-only message is fine as JSON.
  QCOMPARE(w.client.upload("/support/send", QByteArray(), {}, {}, "только текст").invalidField(),
           QStringLiteral("image"));
  // Stored names are the server's own: a client path never reaches a file name.
  QCOMPARE(w.client.getUrl(w.server.uploadUrl() + "/images/../dev.sqlite").status, 404);
  // A name of the right shape that was not handed out gives a plain 404.
  QCOMPARE(
      w.client.getUrl(w.server.uploadUrl() + "/images/0123456789abcdef0123456789abcdef.png").status,
      404);

  DevClient admin(w.server.baseUrl(), w.server.uploadUrl());
  signInAdmin(w.server, admin);
  r = admin.upload(QStringLiteral("/support/admin/reply/%1").arg(w.userId), tinyPng(), "a.png",
                   "image/png");
  QCOMPARE(r.status, 200);
  QCOMPARE(r.object().value("sender").toString(), QStringLiteral("admin"));
  // Two images from the user and one from the admin. The two refused uploads added no message.
  QCOMPARE(w.client.get("/support/messages").array().size(), 3);
  // The last message has no text, so the chat list shows a fixed label in its place.
  QCOMPARE(
      admin.get("/support/admin/chats").array().first().toObject().value("last_message").toString(),
      QStringLiteral("📷 Изображение"));
  // The upload form of the reply route is guarded like the JSON form tested in
  // adminRoutesNeedSuperuser.
  QCOMPARE(w.client
               .upload(QStringLiteral("/support/admin/reply/%1").arg(w.userId), tinyPng(), "a.png",
                       "image/png")
               .status,
           403);
  w.client.token.clear();
  QCOMPARE(w.client.upload("/support/send", tinyPng(), "a.png", "image/png").status, 401);
}

void TestDevServerOperations::appAnswersAndDomainLists() {
  World w;
  DevClient anonymous(w.server.baseUrl());
  auto version = anonymous.get("/app/version").object().value("windows").toObject();
  QVERIFY(!version.value("latest").toString().isEmpty());
  QVERIFY(!version.value("min_supported").toString().isEmpty());
  // Changed while the server runs; the next request must already see it, with no restart.
  w.server.setAppVersion(
      {{"windows", QJsonObject{{"latest", "2.0.0"}, {"min_supported", "1.5.0"}}}});
  version = anonymous.get("/app/version").object().value("windows").toObject();
  QCOMPARE(version.value("latest").toString(), QStringLiteral("2.0.0"));

  const auto bundle = w.client.get("/app/startup").object();
  // The key is passed as the failure message, so a failed run names the section that is missing.
  for (const char *key : {"user", "devices", "support_unread", "plans", "referral", "promo"})
    QVERIFY2(bundle.contains(key), key);
  QCOMPARE(bundle.value("user").toObject().value("username").toString(), QStringLiteral("ivan"));
  QCOMPARE(bundle.value("plans").toArray().size(), 4);
  QVERIFY(bundle.value("promo").toObject().value("usages").isArray());
  QCOMPARE(anonymous.get("/app/startup").status, 401);

  // Both lists are served without sign-in and share one shape: a numeric version, a non-empty
  // domain array and a regex array.
  for (const QString &path : {QStringLiteral("/settings/bypass-ru-domains"),
                              QStringLiteral("/settings/adblock-domains")}) {
    const auto list = anonymous.get(path).object();
    QVERIFY(list.value("version").isDouble());
    QVERIFY(!list.value("domains").toArray().isEmpty());
    QVERIFY(list.value("regex").isArray());
  }
  // Replaces the list as a whole. The answer must hold exactly the one new domain, with nothing
  // left of the defaults.
  w.server.setDomainList("adblock", 7, {"ads.example"}, {});
  const auto ads = anonymous.get("/settings/adblock-domains").object();
  QCOMPARE(ads.value("version").toInt(), 7);
  QCOMPARE(ads.value("domains").toArray(), QJsonArray({"ads.example"}));
  QVERIFY(ads.value("regex").toArray().isEmpty());
}

// Runs the slots under a QCoreApplication, so no display is needed while Qt networking still has
// its event loop. The .moc include below is required because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestDevServerOperations)
#include "tst_devserver_operations.moc"
