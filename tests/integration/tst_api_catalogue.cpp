// Every backend operation against the reference backend: exact paths, query and bodies, answer
// shapes decoded with the wire records, multipart uploads; plus the path builders and the
// image address rule.
#include "core/api/endpoint_policy.h"
#include "core/models/models.h"
#include "support/backend_world.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace lirano;

using lirano::test::refusedEndpoint;

namespace {

// Accounts created through signInAs share this password, and registration, login and the
// old-password field of the password change reuse it.
const QString kPassword = QStringLiteral("correct-horse-1");
// The explicit length 8 takes exactly the signature bytes and leaves out the literal's terminator.
// With 24 filler letters the data is 32 bytes long: enough to compare byte for byte, but not a
// picture that could be decoded.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(24, 'p');
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(24, 'j');

// Tests that talk to a backend each build their own World, so accounts and the request log start
// fresh. Checks such as "requestCount equals 1" depend on that.
struct World : test::BackendWorld {
  // Id of the ordinary user signed in last; -1 until there is one. Tests pass it to the server to
  // add notifications, support answers or a subscription for that user.
  int userId = -1;

  World() : BackendWorld(test::ClientOptions{.fallback = test::Fallback::refused}) {}

  // Creates the account and then logs in, so a name can be used once per World. A second call
  // moves the client over to the new account. An admin sign-in leaves userId alone, so it still
  // points at the ordinary user whose data the admin works on.
  void signInAs(const QString &name, bool admin = false) {
    const int id = server.createUser(name, kPassword, name + QStringLiteral("@example.ru"), admin);
    if (!admin)
      userId = id;
    logIn(name, kPassword);
  }

  // Newest logged request for a path. The log is walked backwards, so after two calls to one path
  // the later one is seen. The match is on the whole path without the query: "/vpn-keys/devices"
  // does not find "/vpn-keys/devices/abc123". A path that was not requested gives an empty object.
  QJsonObject last(const QString &path) const {
    const auto log = server.requestLog();
    for (auto it = log.crbegin(); it != log.crend(); ++it)
      if (it->value(QStringLiteral("path")).toString() == path)
        return *it;
    return {};
  }
  // An empty result stands for a request without a query and also for a path that was not
  // requested, because both lookups fall back to an empty string.
  QString lastQuery(const QString &path) const {
    return last(path).value(QStringLiteral("query")).toString();
  }
  // A body that is empty or not a JSON object yields an empty list, since the parsed document then
  // has no object to take keys from.
  QStringList lastBodyKeys(const QString &path) const {
    return QJsonDocument::fromJson(last(path).value(QStringLiteral("body")).toString().toUtf8())
        .object()
        .keys();
  }
  // Keys that were not sent read as undefined here, and as an empty string once toString() is
  // applied.
  QJsonObject lastBody(const QString &path) const {
    return QJsonDocument::fromJson(last(path).value(QStringLiteral("body")).toString().toUtf8())
        .object();
  }
};

// Works on its own copy. Sorting both sides lets the expected keys be listed in any order:
// username, name, email, password becomes email, name, password, username before the comparison.
QStringList sorted(QStringList l) {
  l.sort();
  return l;
}

} // namespace

// Qt Test runs the private slots as test functions and feeds a slot with the rows of its namesake
// ending in "_data". No test uses state left by another.
class TestApiCatalogue : public QObject {
  Q_OBJECT
private slots:
  void pathBuilders() {
    QCOMPARE(ApiEndpoints::unbindDevice(QStringLiteral("abc123")),
             QStringLiteral("/vpn-keys/devices/abc123"));
    // A device id is a single path segment. Left unescaped, the slash in "a/b?c" would add a
    // segment and the question mark would start a query.
    QCOMPARE(ApiEndpoints::unbindDevice(QStringLiteral("a/b?c")),
             QStringLiteral("/vpn-keys/devices/a%2Fb%3Fc"));
    QCOMPARE(ApiEndpoints::supportMessageRead(15), QStringLiteral("/support/messages/15/read"));
    QCOMPARE(ApiEndpoints::supportAdminChat(7), QStringLiteral("/support/admin/chat/7"));
    QCOMPARE(ApiEndpoints::supportAdminRead(7), QStringLiteral("/support/admin/read/7"));
    QCOMPARE(ApiEndpoints::supportAdminReply(7), QStringLiteral("/support/admin/reply/7"));

    // Query values keep "&", "+" and blanks as part of the value; commas travel as they are.
    ApiRequest r = ApiRequest::get(QStringLiteral("/p"));
    r.baseUrl = QStringLiteral("https://api.example.ru");
    // The value is handed over raw; the escaping happens between here and url(). An unescaped "&"
    // would end the value after "a", and a bare "+" may be read as a blank by form decoding.
    r.addQuery(QStringLiteral("q"), QStringLiteral("a&b+c d,e"));
    // FullyEncoded is needed for this comparison, because the default string form of QUrl shows
    // some escapes decoded, such as the blank.
    QCOMPARE(r.url().toString(QUrl::FullyEncoded),
             QStringLiteral("https://api.example.ru/p?q=a%26b%2Bc%20d,e"));
    // Uploads are absolute: the base address does not apply.
    ApiRequest u = ApiRequest::post(QStringLiteral("https://upload.example.ru/support/send"));
    u.baseUrl = QStringLiteral("https://api.example.ru");
    QCOMPARE(u.url().toString(), QStringLiteral("https://upload.example.ru/support/send"));
  }

  // Columns are the upload endpoint, the image value as a server would send it, and the resulting
  // address. The refused rows cover values that would lead the client away from the upload
  // endpoint.
  void imageAddresses_data() {
    QTest::addColumn<QString>("upload");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // empty: refused
    const QString up = QStringLiteral("https://upload.example.ru");
    // An endpoint with a path of its own. It separates "same host" from "below the base path",
    // which the plain host cannot show.
    const QString sub = QStringLiteral("https://cdn.example.ru/upload");
    // clang-format off
    QTest::newRow("absolute path") << up << "/images/a.png"
                                   << "https://upload.example.ru/images/a.png";
    QTest::newRow("relative path") << up << "images/a.png"
                                   << "https://upload.example.ru/images/a.png";
    QTest::newRow("under a base path") << sub << "/images/a.png"
                                       << "https://cdn.example.ru/upload/images/a.png";
    QTest::newRow("same host full address") << up << "https://upload.example.ru/images/a.png"
                                            << "https://upload.example.ru/images/a.png";
    QTest::newRow("other host") << up << "https://evil.example.com/a.png" << "";
    // Two leading slashes look like a path, but in URL syntax they introduce a new host.
    QTest::newRow("scheme-relative host") << up << "//evil.example.com/a.png" << "";
    QTest::newRow("plain http same host") << up << "http://upload.example.ru/a.png" << "";
    // Scheme and host agree here, so the port alone decides: 8443 against the https default 443.
    QTest::newRow("other port") << up << "https://upload.example.ru:8443/a.png" << "";
    QTest::newRow("user info") << up << "https://x@upload.example.ru/a.png" << "";
    QTest::newRow("javascript") << up << "javascript:alert(1)" << "";
    // Appended to the base this is "/upload/../secret.png", which normalises to "/secret.png",
    // outside "/upload". A check on the unnormalised text would still see the right prefix.
    QTest::newRow("climbing") << sub << "/../secret.png" << "";
    QTest::newRow("climbing full") << sub << "https://cdn.example.ru/upload/../x.png" << "";
    // The right host is not enough: "/other/x.png" does not lie under "/upload".
    QTest::newRow("outside base path") << sub << "https://cdn.example.ru/other/x.png" << "";
    QTest::newRow("empty") << up << "" << "";
    // The value is harmless here; the endpoint itself is refused, since plain http is accepted for
    // loopback hosts and not for this one.
    QTest::newRow("insecure upload endpoint") << "http://upload.example.ru" << "/a.png" << "";
    QTest::newRow("loopback upload endpoint") << "http://127.0.0.1:8080/upload"
                                              << "/images/a.png"
                                              << "http://127.0.0.1:8080/upload/images/a.png";
    // clang-format on
  }
  // The result is optional. For a refused row it must hold nothing, and the failure message prints
  // the address that came back instead. For an accepted row a missing result is compared as an
  // empty string, so the mismatch is shown rather than dereferenced.
  void imageAddresses() {
    QFETCH(QString, upload);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const auto url = ApiEndpoints::imageUrl(upload, value);
    if (expected.isEmpty())
      QVERIFY2(!url, qPrintable(url ? url->toString() : QString()));
    else
      QCOMPARE(url ? url->toString() : QString(), expected);
  }

  void endpointPolicy() {
    using endpoint_policy::refusalReason;
    QVERIFY(!refusalReason(QUrl(QStringLiteral("https://api.example.ru"))));
    QVERIFY(!refusalReason(QUrl(QStringLiteral("http://127.0.0.1:8000"))));
    QVERIFY(!refusalReason(QUrl(QStringLiteral("http://localhost:8000"))));
    QVERIFY(!refusalReason(QUrl(QStringLiteral("http://[::1]:8000"))));
    QVERIFY(refusalReason(QUrl(QStringLiteral("http://api.example.ru"))));
    // A private network address is not loopback, so plain http is refused there too.
    QVERIFY(refusalReason(QUrl(QStringLiteral("http://10.0.0.5"))));
    // A loopback host does not make up for a scheme other than http or https.
    QVERIFY(refusalReason(QUrl(QStringLiteral("ftp://127.0.0.1"))));
    // The scheme alone does not pass; there must be a host.
    QVERIFY(refusalReason(QUrl(QStringLiteral("https://"))));
  }

  void answerShapes() {
    // A list passes through unchanged and is not nested in a second one.
    QVERIFY(ApiClient::wrapAsList(Json::array({1, 2})) == Json::array({1, 2}));
    Json one = Json::object();
    one["device_id"] = "abc";
    // A single object becomes a list of one, so callers can decode both answer forms with the same
    // list code.
    QVERIFY(ApiClient::wrapAsList(one) == Json::array({one}));
    QVERIFY_THROWS_EXCEPTION(DecodeError, ApiClient::expectObject(Json::array()));
    QVERIFY_THROWS_EXCEPTION(DecodeError, ApiClient::expectList(Json::object()));
    // A default-constructed Json is null, which is different from an empty object and is rejected
    // as well.
    QVERIFY_THROWS_EXCEPTION(DecodeError, ApiClient::expectObject(Json()));
  }

  void multipartForms() {
    // The attachment carries its bytes as base64 text; imageForm decodes them, which the
    // comparison with kPng below proves.
    const ImageAttachment png{QString::fromLatin1(kPng.toBase64()), QStringLiteral("photo.png")};
    MultipartForm f = ApiClient::imageForm(QStringLiteral("Смотрите"), png);
    QCOMPARE(f.contentType, QByteArray("image/png"));
    QCOMPARE(f.fileBytes, kPng);
    QCOMPARE(f.text, QStringLiteral("Смотрите"));
    // No caption and an empty caption both leave the text out, so an empty text part is not sent.
    QCOMPARE(ApiClient::imageForm(std::nullopt, png).text, std::nullopt);
    QCOMPARE(ApiClient::imageForm(QString(), png).text, std::nullopt);
    // The type follows the file name and not the bytes, and the suffix is matched
    // case-sensitively. These are still the PNG bytes, yet "PHOTO.PNG" gives image/jpeg, as
    // "photo.jpg" does below.
    const ImageAttachment upper{png.base64, QStringLiteral("PHOTO.PNG")};
    QCOMPARE(ApiClient::imageForm(std::nullopt, upper).contentType, QByteArray("image/jpeg"));
    const ImageAttachment jpg{png.base64, QStringLiteral("photo.jpg")};
    QCOMPARE(ApiClient::imageForm(std::nullopt, jpg).contentType, QByteArray("image/jpeg"));
    // Data that is not base64 throws while the form is being built, before there is a request to
    // send.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             ApiClient::imageForm(std::nullopt, {QStringLiteral("@@@"), {}}));
  }

  void accountRequestShapes() {
    World w;
    // Registration without a referral code or push token sends neither key.
    const Json answer = w.run(w.api->registerUser(QStringLiteral("olga"), QStringLiteral("Ольга"),
                                                  QStringLiteral("olga@example.ru"), kPassword));
    QVERIFY(answer.contains("user"));
    QCOMPARE(sorted(w.lastBodyKeys(QStringLiteral("/auth/register"))),
             sorted({"username", "name", "email", "password"}));
    // Nobody is signed in yet in this World. The check for undefined demands that the header is
    // absent; an empty header would not pass.
    QVERIFY(w.last(QStringLiteral("/auth/register"))
                .value(QStringLiteral("headers"))
                .toObject()
                .value(QStringLiteral("authorization"))
                .isUndefined());

    try {
      w.run(w.api->registerUser(
          QStringLiteral("petr"), QStringLiteral("Пётр"), QStringLiteral("petr@example.ru"),
          kPassword, QStringLiteral("FRIEND1"), QStringLiteral("fcm-1"), QStringLiteral("dev-1")));
    } catch (const ApiFailure &) {
      // An unknown referral code may be refused; the request is what matters here.
    }
    // The request is logged even if the backend refused it, so its body can be read whichever way
    // the call above ended.
    const QJsonObject full = w.lastBody(QStringLiteral("/auth/register"));
    QCOMPARE(full.value(QStringLiteral("referral_code")).toString(), QStringLiteral("FRIEND1"));
    QCOMPARE(full.value(QStringLiteral("fcm_token")).toString(), QStringLiteral("fcm-1"));
    QCOMPARE(full.value(QStringLiteral("device_id")).toString(), QStringLiteral("dev-1"));

    // An empty push token drops the "fcm_token" key instead of sending an empty value. The login
    // relies on the account registered at the start of this test.
    w.run(w.api->login(QStringLiteral("olga"), kPassword, QString()));
    QCOMPARE(sorted(w.lastBodyKeys(QStringLiteral("/auth/login"))),
             sorted({"username", "password", "client_type"}));
    QCOMPARE(w.lastBody(QStringLiteral("/auth/login")).value(QStringLiteral("client_type")),
             QStringLiteral("app"));
    w.run(w.api->login(QStringLiteral("olga"), kPassword, QStringLiteral("fcm-2")));
    QCOMPARE(w.lastBody(QStringLiteral("/auth/login")).value(QStringLiteral("fcm_token")),
             QStringLiteral("fcm-2"));
  }

  void accountOperations() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    const User me = User::fromJson(w.run(w.api->getProfile()));
    QCOMPARE(me.username, QStringLiteral("ivan"));
    // Two states are accepted: a subscription active by the test clock, or no expiry date at all.
    QVERIFY(me.isSubscriptionActive(w.env.clock) || !me.subscriptionExpiresAt);
    QCOMPARE(User::fromJson(w.run(w.api->updateProfile(QStringLiteral("Иван")))).name,
             QStringLiteral("Иван"));
    // Reading and updating the profile share one path, so the method is what tells the two
    // requests apart.
    QCOMPARE(w.last(QStringLiteral("/auth/me")).value(QStringLiteral("method")),
             QStringLiteral("PUT"));
    const StartupBundle bundle = StartupBundle::fromJson(w.run(w.api->getAppStartup()));
    QCOMPARE(bundle.user.id, me.id);
    // The device list is an optional part of the bundle; this checks that it was present.
    QVERIFY(bundle.devices);
    QVERIFY(!bundle.plans.isEmpty());
    w.run(w.api->updateFcmToken(QStringLiteral("fcm-3")));
    QCOMPARE(w.lastBody(QStringLiteral("/auth/fcm-token")).value(QStringLiteral("fcm_token")),
             QStringLiteral("fcm-3"));
    // The answer decodes like a login answer and must name the same user. Nothing after this step
    // signs in with kPassword.
    const AuthResponse changed = AuthResponse::fromJson(
        w.run(w.api->changePassword(kPassword, QStringLiteral("another-horse-2"))));
    QCOMPARE(changed.user.id, me.id);
    QCOMPARE(sorted(w.lastBodyKeys(QStringLiteral("/auth/change-password"))),
             sorted({"old_password", "new_password"}));
  }

  // Follows one device, "abc123", from binding to removal. The steps build on each other: region
  // switch, health check and cascade keys come after the binding, and the final empty list depends
  // on the unbind.
  void devicesRegionsAndKeys() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    const auto plans = wire::decodeList(w.run(w.api->getPlans()), Plan::fromJson, "plans");
    QVERIFY(!plans.isEmpty());
    const auto regions =
        wire::decodeList(w.run(w.api->getRegions()), RegionInfo::fromJson, "regions");
    QVERIFY(!regions.isEmpty());

    const Json bound = w.run(w.api->bindDevice(
        QStringLiteral("abc123"), QStringLiteral("Windows PC"), QStringLiteral("computer")));
    QVERIFY(bound.is_array());
    // The caller passes three values, but four keys go out: the client adds "platform" itself, and
    // "custom_name" stays away when it is not given.
    QCOMPARE(sorted(w.lastBodyKeys(QStringLiteral("/vpn-keys/bind-device"))),
             sorted({"device_id", "device_name", "device_type", "platform"}));
    QCOMPARE(w.lastBody(QStringLiteral("/vpn-keys/bind-device")).value(QStringLiteral("platform")),
             QStringLiteral("windows"));
    const auto devices = wire::decodeList(bound, Device::fromJson, "devices");
    QCOMPARE(devices.first().deviceId(), QStringLiteral("abc123"));
    const VpnKey key = devices.first().key();
    QVERIFY(key.connectionKey.startsWith(QStringLiteral("vless://")));

    // Binding again with a custom name: the backend refuses a second binding with 400.
    try {
      // run() reports a refusal by throwing ApiFailure. Without the QFAIL after it, an accepted
      // second binding would pass unnoticed, because the catch block would not run.
      w.run(w.api->bindDevice(QStringLiteral("abc123"), QStringLiteral("Windows PC"),
                              QStringLiteral("laptop"), QStringLiteral("Рабочий")));
      QFAIL("a second binding should be refused");
    } catch (const ApiFailure &f) {
      QCOMPARE(f.status(), 400);
    }
    // Read from the log, so the refused request still shows how the custom name was sent.
    QCOMPARE(
        w.lastBody(QStringLiteral("/vpn-keys/bind-device")).value(QStringLiteral("custom_name")),
        QStringLiteral("Рабочий"));

    w.run(w.api->getDevices());
    // Without a region the parameter is left out altogether; "region=" with no value would fail
    // this comparison.
    QCOMPARE(w.lastQuery(QStringLiteral("/vpn-keys/devices")), QString());
    w.run(w.api->getDevices(regions.first().code));
    QCOMPARE(w.lastQuery(QStringLiteral("/vpn-keys/devices")),
             QStringLiteral("region=") + regions.first().code);

    const VpnKey switched = VpnKey::fromJson(
        w.run(w.api->switchRegion(regions.first().code, QStringLiteral("abc123"))));
    QVERIFY(!switched.connectionKey.isEmpty());
    QCOMPARE(w.lastQuery(QStringLiteral("/vpn-keys/switch-region")),
             QStringLiteral("region_code=%1&device_id=abc123").arg(regions.first().code));
    // Uses the id of the key returned by the region switch, not that of the key from the binding.
    QVERIFY(w.run(w.api->checkConnectionHealth(switched.id)).is_object());
    QCOMPARE(w.lastQuery(QStringLiteral("/vpn-keys/connection-health")),
             QStringLiteral("key_id=%1").arg(switched.id));

    QVERIFY(w.run(w.api->createCascadeKeys(QStringLiteral("abc123"), QStringLiteral("Windows PC")))
                .is_object());
    QCOMPARE(sorted(w.lastBodyKeys(QStringLiteral("/vpn-keys/cascade/create"))),
             sorted({"device_id", "device_name"}));
    QVERIFY(w.run(w.api->getCascadeKeys(QStringLiteral("abc123"))).is_object());
    QCOMPARE(w.lastQuery(QStringLiteral("/vpn-keys/cascade/list")),
             QStringLiteral("device_id=abc123"));

    w.run(w.api->unbindDevice(QStringLiteral("abc123")));
    QCOMPARE(w.last(QStringLiteral("/vpn-keys/devices/abc123")).value(QStringLiteral("method")),
             QStringLiteral("DELETE"));
    QVERIFY(w.run(w.api->getDevices()).empty());
  }

  // Empty strings and a hosting of 0 stand for "not given", since a data column cannot leave a
  // value out. The test turns them back into unset fields.
  void temporaryKeyQuery_data() {
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("excludeRegion");
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<qint64>("hosting"); // 0: none
    QTest::addColumn<QString>("query");
    // clang-format off
    QTest::newRow("nothing given") << "" << "" << QList<qint64>() << qint64(0) << "";
    QTest::newRow("empty exclusion list")
        << ""
        << "nl" << QList<qint64>() << qint64(0) << "exclude_region=nl";
    // Several ids travel in one parameter joined by commas, 12 and 40 as "12,40", and the commas
    // are not escaped.
    QTest::newRow("two ids") << ""
                             << "nl" << QList<qint64>{12, 40} << qint64(0)
                             << "exclude_region=nl&exclude_server_ids=12,40";
    // Also fixes the order of the parameters: region, then server ids, then hosting. The
    // comparison is on the whole string, so a changed order fails.
    QTest::newRow("region and hosting")
        << "de"
        << "" << QList<qint64>{7} << qint64(3) << "region=de&exclude_server_ids=7&hosting_id=3";
    // clang-format on
  }
  void temporaryKeyQuery() {
    QFETCH(QString, region);
    QFETCH(QString, excludeRegion);
    QFETCH(QList<qint64>, ids);
    QFETCH(qint64, hosting);
    QFETCH(QString, query);
    World w;
    w.signInAs(QStringLiteral("ivan"));
    TemporaryKeyRequest args;
    if (!region.isEmpty())
      args.region = region;
    if (!excludeRegion.isEmpty())
      args.excludeRegion = excludeRegion;
    args.excludeServerIds = ids;
    if (hosting)
      args.hostingId = hosting;
    // Granting a key and refusing with 404 or 503 are both accepted. The query is checked after
    // the block, so it is tested in either case; another status fails the test.
    try {
      const Json key = w.run(w.api->activateTemporaryKey(args));
      QVERIFY(key.contains("connection_key"));
    } catch (const ApiFailure &f) {
      QVERIFY2(f.status() == 404 || f.status() == 503, qPrintable(f.message()));
    }
    QCOMPARE(w.lastQuery(QStringLiteral("/vpn-keys/activate-temporary")), query);
    w.run(w.api->deactivateTemporaryKey());
    // The body is compared as a JSON value, so it must have been logged as an empty string. If the
    // request were missing, the value would be undefined and would not match.
    QCOMPARE(w.last(QStringLiteral("/vpn-keys/deactivate-temporary")).value(QStringLiteral("body")),
             QString());
  }

  void billingAndLists() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    QVERIFY(w.run(w.api->getBypassRuDomains()).contains("domains"));
    QVERIFY(w.run(w.api->getAdblockDomains()).contains("domains"));
    QVERIFY(w.run(w.api->getMyReferral()).is_object());
    QVERIFY(w.run(w.api->getMyPromos()).is_object());
    // The code has to exist on the server before it is applied.
    w.server.addPromoCode(QStringLiteral("SPRING"), 10);
    const Json applied = w.run(w.api->applyPromoCode(QStringLiteral("SPRING")));
    QVERIFY(applied.contains("success"));
    QCOMPARE(w.lastBodyKeys(QStringLiteral("/promo-codes/apply")), QStringList({"code"}));
    const auto plans = wire::decodeList(w.run(w.api->getPlans()), Plan::fromJson, "plans");
    QVERIFY(w.run(w.api->calculatePrice(plans.last().code)).contains("final_price"));
    QCOMPARE(w.lastQuery(QStringLiteral("/payments/calculate-price")),
             QStringLiteral("plan_code=") + plans.last().code);
    const Json prices = w.run(w.api->calculatePrices({plans.first().code, plans.last().code}));
    // The prices come back as an object keyed by plan code. The JSON library takes standard
    // strings as keys, hence the conversion.
    QVERIFY(prices.contains(plans.last().code.toStdString()));
    QCOMPARE(w.lastQuery(QStringLiteral("/payments/calculate-prices")),
             QStringLiteral("plan_codes=%1,%2").arg(plans.first().code, plans.last().code));
    // Without a subscription emergency access is granted; the body names this computer.
    w.server.setSubscription(w.userId, QString(), QDateTime());
    QVERIFY(
        w.run(w.api->requestEmergencyAccess(QStringLiteral("abc123"), QStringLiteral("Windows PC")))
            .is_object());
    QCOMPARE(sorted(w.lastBodyKeys(QStringLiteral("/vpn-keys/emergency-access"))),
             sorted({"device_id", "device_name", "platform"}));
    // With no arguments both device keys disappear from the body, while "platform" is still sent.
    try {
      w.run(w.api->requestEmergencyAccess());
    } catch (const ApiFailure &) {
      // Already used this month; the body is what matters.
    }
    QCOMPARE(w.lastBodyKeys(QStringLiteral("/vpn-keys/emergency-access")),
             QStringList({"platform"}));
  }

  void notifications() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    // This id is kept for marking one item as read and for deleting it; the second notification
    // needs no id.
    const int first =
        w.server.addNotification(w.userId, QStringLiteral("Оплата"), QStringLiteral("Спасибо"));
    w.server.addNotification(w.userId, QStringLiteral("Новости"), QStringLiteral("Новый регион"));
    auto items = wire::decodeList(w.run(w.api->getNotifications()), NotificationItem::fromJson,
                                  "notifications");
    QCOMPARE(items.size(), 2);
    w.run(w.api->markNotificationRead(first));
    QCOMPARE(w.server.requestCount(QStringLiteral("/notifications/%1/read").arg(first)), 1);
    // The single mark above touched the first item alone. That item is deleted next, so the read
    // flag on the remaining one can come only from this call.
    w.run(w.api->markAllNotificationsRead());
    w.run(w.api->deleteNotification(first));
    QCOMPARE(w.last(QStringLiteral("/notifications/%1").arg(first)).value(QStringLiteral("method")),
             QStringLiteral("DELETE"));
    items = wire::decodeList(w.run(w.api->getNotifications()), NotificationItem::fromJson,
                             "notifications");
    QCOMPARE(items.size(), 1);
    QVERIFY(items.first().isRead);
  }

  void supportChatAndUploads() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    const SupportMessage sent =
        SupportMessage::fromJson(w.run(w.api->sendSupportMessage(QStringLiteral("Привет"))));
    QCOMPARE(sent.text, QStringLiteral("Привет"));
    QCOMPARE(w.lastBodyKeys(QStringLiteral("/support/send")), QStringList({"text"}));
    const int answer = w.server.addSupportMessage(w.userId, QStringLiteral("admin"),
                                                  QStringLiteral("Здравствуйте"));
    // The count is 1 and not 2: the user's own message does not count as unread, the admin's
    // answer does.
    QCOMPARE(w.run(w.api->getSupportUnreadCount())["unread_count"].get<int>(), 1);
    w.run(w.api->markSupportMessageRead(answer));
    QCOMPARE(w.run(w.api->getSupportUnreadCount())["unread_count"].get<int>(), 0);

    // An image goes to the upload endpoint as multipart, with the token.
    const ImageAttachment png{QString::fromLatin1(kPng.toBase64()), QStringLiteral("photo.png")};
    const SupportMessage image =
        SupportMessage::fromJson(w.run(w.api->sendSupportMessage(QStringLiteral("Скрин"), png)));
    // The upload endpoint of this World has the path "/upload", so uploads are logged under that
    // prefix and stay apart from the text message sent to "/support/send".
    const QJsonObject upload = w.last(QStringLiteral("/upload/support/send"));
    const QJsonObject headers = upload.value(QStringLiteral("headers")).toObject();
    // The boundary follows the prefix and is left open, so only the fixed beginning of the header
    // is compared.
    QVERIFY(headers.value(QStringLiteral("content-type"))
                .toString()
                .startsWith(QStringLiteral("multipart/form-data; boundary=")));
    QVERIFY(headers.value(QStringLiteral("authorization")).toString().startsWith("Bearer "));
    const QString body = upload.value(QStringLiteral("body")).toString();
    QVERIFY(body.contains(QStringLiteral("Content-Type: image/png")));
    QVERIFY(body.contains(QStringLiteral("name=\"text\"")));
    QVERIFY(body.contains(QStringLiteral("filename=\"photo.png\"")));
    // Must hold before the value is dereferenced below; a failed QVERIFY leaves the test function.
    QVERIFY(image.imageUrl);

    // The server's image path resolves under the upload endpoint and can be fetched there.
    const auto url = ApiEndpoints::imageUrl(w.server.uploadUrl(), *image.imageUrl);
    QVERIFY(url);
    // A separate network manager without the client's token: the image is fetched with a plain
    // GET.
    QNetworkAccessManager nam;
    QNetworkReply *reply = nam.get(QNetworkRequest(*url));
    // The spy is connected before the event loop runs again, so the finished signal cannot be
    // missed.
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait());
    // The same 32 bytes come back, which covers the whole way from base64 through the multipart
    // body to storage and download.
    QCOMPARE(reply->readAll(), kPng);
    reply->deleteLater();

    // Upper-case ".PNG" is sent as JPEG; without a caption there is no text part.
    const ImageAttachment upper{QString::fromLatin1(kJpeg.toBase64()), QStringLiteral("SCAN.PNG")};
    w.run(w.api->sendSupportMessage(std::nullopt, upper));
    const QString second = w.last(QStringLiteral("/upload/support/send")).value("body").toString();
    QVERIFY(second.contains(QStringLiteral("Content-Type: image/jpeg")));
    QVERIFY(!second.contains(QStringLiteral("name=\"text\"")));

    const auto messages =
        wire::decodeList(w.run(w.api->getSupportMessages()), SupportMessage::fromJson, "messages");
    // The user's text, the admin's answer and the two images make four.
    QCOMPARE(messages.size(), 4);
  }

  void adminSide() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    w.run(w.api->sendSupportMessage(QStringLiteral("Не работает")));
    const int ivan = w.userId;
    // From here on the client acts as the admin. The user's message was sent before the switch,
    // because sending uses whichever account is signed in.
    w.signInAs(QStringLiteral("boss"), true);
    const auto chats =
        wire::decodeList(w.run(w.api->getAdminChats()), AdminChatItem::fromJson, "chats");
    QCOMPARE(chats.size(), 1);
    QCOMPARE(chats.first().userId, ivan);
    // Checked before adminMarkRead, while the user's message is still unread for the admin side.
    QCOMPARE(chats.first().unreadCount, 1);
    const auto chat =
        wire::decodeList(w.run(w.api->getAdminChat(ivan)), SupportMessage::fromJson, "messages");
    QCOMPARE(chat.size(), 1);
    w.run(w.api->adminMarkRead(ivan));
    QCOMPARE(w.server.requestCount(ApiEndpoints::supportAdminRead(ivan)), 1);
    const SupportMessage reply =
        SupportMessage::fromJson(w.run(w.api->adminReply(ivan, QStringLiteral("Проверим"))));
    QCOMPARE(reply.sender, QStringLiteral("admin"));
    const ImageAttachment jpg{QString::fromLatin1(kJpeg.toBase64()), QStringLiteral("a.jpg")};
    // The empty braces stand for "no text", so the reply consists of the picture alone.
    const SupportMessage picture =
        SupportMessage::fromJson(w.run(w.api->adminReply(ivan, {}, jpg)));
    QVERIFY(picture.imageUrl);
    // The text reply went to the same path without "/upload". Counting the prefixed path therefore
    // finds the picture and nothing else.
    QVERIFY(w.server.requestCount(QStringLiteral("/upload") +
                                  ApiEndpoints::supportAdminReply(ivan)) == 1);
  }

  // The "/health" warm-up pair of the support chat goes through the shared client, tokenless.
  void warmUpPair() {
    World w;
    w.signInAs(QStringLiteral("ivan"));
    // Not guarded by a try block: unlike the upload request below, this one has to succeed.
    w.run(w.api->send(ApiRequest::get(ApiEndpoints::health)));
    try {
      // The joined address is absolute, so the request goes to the upload endpoint and the API
      // base address does not apply.
      w.run(w.api->send(ApiRequest::get(w.api->uploadEndpoint() + ApiEndpoints::health)));
    } catch (const ApiFailure &) {
      // The answer is ignored; only that it went out matters.
    }
    // Exactly one request per endpoint; a silent retry would raise the count to 2.
    QCOMPARE(w.server.requestCount(QStringLiteral("/health")), 1);
    QCOMPARE(w.server.requestCount(QStringLiteral("/upload/health")), 1);
  }
};

// Sets up a QCoreApplication, which provides the event loop that network replies need without
// requiring a display. The include after it brings in the generated meta-object code, needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestApiCatalogue)
#include "tst_api_catalogue.moc"
