/*
 * Checks how a server link, routing options, cached domain lists and build settings become a
 * sing-box configuration, and that streaming it to a file gives the same bytes as encoding the
 * finished document. Most tests go through build(), which fixes the interface name and the
 * settings, and then look at one part of the resulting JSON. Two tests compare whole
 * configurations with stored files, which can be rewritten through an environment variable. Rules,
 * outbounds and DNS entries are addressed by index, and members are compared in order, so moving a
 * rule or a member breaks tests even when its content stays the same.
 */
#include "core/storage/preference_store.h"
#include "core/vpn/builtin_domain_lists.h"
#include "core/vpn/json_stream_writer.h"
#include "core/vpn/singbox_config.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;

// Lets QtTest hold the options in a table column. The macro specialises a Qt template, so it has
// to stand outside any other namespace.
Q_DECLARE_METATYPE(lirano::VpnRoutingOptions)

namespace {

// Defined ahead of the link because that link is built from it, and statics within one source file
// are initialised from top to bottom.
const QString kPublicKey = QStringLiteral("Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU");
// The link asks for reality but names no flow, so configurations built from it also pass through
// the step that inserts one. Its server address is repeated in the expected direct rules below.
const QString kRealityLink =
    QStringLiteral("vless://0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b@203.0.113.7:443?encryption=none"
                   "&security=reality&sni=www.microsoft.com&fp=chrome&pbk=%1&sid=ab12cd34"
                   "&type=tcp#NL-1")
        .arg(kPublicKey);

// The addresses differ in form on purpose of coverage: a bare host, one with a port and a path,
// and an IP literal with a port. The test of the direct hosts expects each reduced to its host.
BuildSettings testSettings() {
  BuildSettings s;
  s.apiPrimary = QStringLiteral("https://api.liranovpn.test");
  s.apiFallback = QStringLiteral("https://api2.liranovpn.test:8443/v1");
  s.apiDevelopment = QStringLiteral("http://127.0.0.1:8000");
  s.uploadEndpoint = QStringLiteral("https://upload.liranovpn.test");
  s.dnsResolver = QStringLiteral("1.1.1.1");
  s.connectivityUrl = QStringLiteral("http://connectivity.liranovpn.test/generate_204");
  s.controlAddress = QStringLiteral("127.0.0.1:9090");
  return s;
}

// Leaving out a list means that no cache exists, in which case the built-in one is used where the
// options ask for it. An unreadable link throws, so callers can index the result without checking
// it first; tests of bad links call the builder directly.
Json build(const QString &link, const VpnRoutingOptions &options = {},
           const std::optional<CachedDomainList> &ru = std::nullopt,
           const std::optional<CachedDomainList> &ads = std::nullopt) {
  // The interface name ends up in the configuration, so changing it here also changes the stored
  // files.
  auto config = SingBoxConfigBuilder::build(link, QStringLiteral("lvpn4242"), options, ru, ads,
                                            testSettings());
  if (!config)
    throw std::runtime_error("link did not parse");
  return *config;
}

// The source folder comes from the environment. Without the variable the path starts at the root,
// the file is not found there, and the comparison fails with the marker from readText.
QString dataFile(const QString &name) {
  return qEnvironmentVariable("LIRANO_SOURCE_DIR") + QStringLiteral("/tests/data/vpn/") + name;
}

// LIRANO_UPDATE_EXPECTED=1 rewrites the expected files from the current output (review the diff).
void maybeUpdate(const QString &path, const QString &content) {
  if (qEnvironmentVariable("LIRANO_UPDATE_EXPECTED") != QLatin1String("1"))
    return;
  // The file object closes when the function returns, so the comparison that follows reads
  // complete content. During an update that comparison therefore sees the text just written.
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(content.toUtf8());
}

QString readText(const QString &path) {
  QFile f(path);
  // A missing file yields a marker text rather than an empty string, so the failed comparison
  // names the path.
  if (!f.open(QIODevice::ReadOnly))
    return QStringLiteral("<missing %1>").arg(path);
  return QString::fromUtf8(f.readAll());
}

// Entries are taken over unchanged, leading dots included, as cached lists are meant to reach the
// rules.
CachedDomainList cached(const QStringList &domains, const QStringList &regex) {
  CachedDomainList c;
  for (const auto &d : domains)
    c.domains.push_back(d.toStdString());
  for (const auto &r : regex)
    c.regex.push_back(r.toStdString());
  return c;
}

// Comparing text makes the order of members count as well as their values. String vectors are
// accepted too, through their implicit conversion to JSON, which the tests of the cached lists
// use.
QString compact(const Json &j) {
  return dumpJson(j);
}
// A JSON text value as QString, anything else as compact JSON.
QString text(const Json &j) {
  return j.is_string() ? QString::fromStdString(j.get<std::string>()) : dumpJson(j);
}

// Rules in a short form: the first key and the action's target, e.g. "domain_suffix>direct".
QStringList ruleShapes(const Json &config) {
  QStringList out;
  for (const auto &rule : config["route"]["rules"]) {
    // Relies on the JSON type keeping members in the order they were added, with the matching
    // condition ahead of the action. A rule with no condition starts with the action itself, hence
    // "action>sniff".
    const QString first = QString::fromStdString(rule.begin().key());
    const QString action = QString::fromStdString(rule["action"].get<std::string>());
    // A "route" action is shown by its outbound and others by their own name: a domain rule routed
    // to "direct" becomes "domain>direct", a blocked suffix list "domain_suffix>reject".
    out << first + u'>' +
               (action == QLatin1String("route")
                    ? QString::fromStdString(rule["outbound"].get<std::string>())
                    : action);
  }
  return out;
}

} // namespace

// Several tests use fixed rule positions. Without strict route, 0 to 3 are the rules present for
// any options tried here, 4 is the private address rule, 5 the server and 6 the backend hosts, so
// optional lists start at 7. A new rule ahead of them shifts these indexes.
class TestSingBoxConfig : public QObject {
  Q_OBJECT
private slots:
  // ---- whole configurations against reviewed files ----

  void defaultConfigurationMatchesFile() {
    // The encoded text is compared, not the parsed JSON, so indentation and member order are
    // covered as well.
    const QString encoded = SingBoxConfigBuilder::encode(build(kRealityLink));
    maybeUpdate(dataFile(QStringLiteral("config_default.json")), encoded);
    QCOMPARE(encoded, readText(dataFile(QStringLiteral("config_default.json"))));
  }

  void everyOptionConfigurationMatchesFile() {
    VpnRoutingOptions o;
    o.bypassRussianDomains = true;
    // One leading dot is taken off each entry, so "..double.test" is expected to keep one.
    o.customBypassDomains = {QStringLiteral(".example.org"), QStringLiteral("intranet.test"),
                             QStringLiteral("..double.test")};
    o.blockedDomains = {QStringLiteral(".tracker.test"), QStringLiteral("ads.example.com")};
    o.adBlocking = true;
    o.strictRoute = true;
    o.excludedProcesses = {QStringLiteral("steam.exe")};
    o.includedProcesses = {QStringLiteral("chrome.exe"), QStringLiteral("Telegram.exe")};
    // Both caches are given, so neither built-in list is used here and later changes to those
    // lists leave this stored file alone.
    const auto ru = cached({QStringLiteral(".ru"), QStringLiteral("vk.com")}, {});
    const auto ads = cached({QStringLiteral("ads.test")}, {QStringLiteral(R"(^ad[0-9]+\.test$)")});
    // The link adds cases the default one lacks: surrounding spaces, an IPv6 address in brackets,
    // a transport, and a flow named together with that transport.
    const QString link =
        QStringLiteral("  vless://user-id@[2001:db8::7]:8443?security=tls&type=grpc&fp=firefox"
                       "&flow=xtls-rprx-vision#Backup  ");
    const QString encoded = SingBoxConfigBuilder::encode(build(link, o, ru, ads));
    maybeUpdate(dataFile(QStringLiteral("config_all_options.json")), encoded);
    QCOMPARE(encoded, readText(dataFile(QStringLiteral("config_all_options.json"))));
  }

  // ---- the configuration streamed to the file: the same bytes as the document's dump ----

  void streamedFileMatchesDump_data() {
    QTest::addColumn<VpnRoutingOptions>("options");
    QTest::addColumn<bool>("withCaches");
    // Text that needs JSON escapes, non-ASCII text, and entries the lists drop.
    const QStringList awkward = {QStringLiteral("quote\"d.test"),
                                 QStringLiteral("back\\slash.test"),
                                 QStringLiteral("tab\there\nline\r\b\f.test"),
                                 QStringLiteral("ctl\x01\x1f\x7f.test"),
                                 QStringLiteral("сайт.рф"),
                                 QStringLiteral("emoji-\U0001F600.test"),
                                 QStringLiteral("."),
                                 QString(),
                                 QStringLiteral("..double.test"),
                                 QStringLiteral(".lead.test"),
                                 QString(QChar(0xD800))};
    QTest::newRow("defaults") << VpnRoutingOptions{} << false;
    // The same awkward entries go into both user lists, so escaping and dropping are compared in
    // the bypass rule and in the block rule.
    VpnRoutingOptions every;
    every.customBypassDomains = awkward;
    every.blockedDomains = awkward;
    every.adBlocking = true;
    every.strictRoute = true;
    every.excludedProcesses = {QStringLiteral("st\"eam.exe")};
    every.includedProcesses = {QStringLiteral("chrome.exe"), QStringLiteral("Телеграм.exe")};
    QTest::newRow("every option, awkward text, caches") << every << true;
    // "." becomes empty once its dot is gone, so no entry of either list is left. A writer that
    // streams has to know this before it opens a rule, or its output would differ from the
    // document's.
    VpnRoutingOptions onlyDropped;
    onlyDropped.customBypassDomains = {QStringLiteral("."), QString()};
    onlyDropped.blockedDomains = {QString()};
    QTest::newRow("lists that name no domain") << onlyDropped << false;
    // A long list shows that the streamed output stays the same when it is far larger than an
    // ordinary configuration. The Russian bypass is off, so the custom list is the first optional
    // rule.
    VpnRoutingOptions huge;
    huge.bypassRussianDomains = false;
    for (int i = 0; i < 100000; ++i)
      huge.customBypassDomains << QStringLiteral(".host-%1.custom.example").arg(i);
    QTest::newRow("100,000 custom domains") << huge << false;
  }

  // Builds and encodes the document in memory, then has the builder write a file from the same
  // arguments and compares the bytes. The two paths must agree on each rule, its order, the
  // escaping and the line breaks.
  void streamedFileMatchesDump() {
    QFETCH(VpnRoutingOptions, options);
    QFETCH(bool, withCaches);
    std::optional<CachedDomainList> ru, ads;
    if (withCaches) {
      // Cached entries skip the clean-up given to user lists, so the quote and the backslash reach
      // the writer unchanged and have to be escaped there.
      ru = cached({QStringLiteral(".ru"), QStringLiteral("\"q\\.ru"), QStringLiteral("тест.рф")},
                  {});
      ads = cached({QStringLiteral("ads.test")}, {QStringLiteral(R"(^ad[0-9]+\.test$)")});
      // Bytes that are not UTF-8 are written as the dump writes them (replaced).
      ads->domains.push_back(std::string("bad-\xff\xfe-utf8.test"));
    }
    // The result is dereferenced unchecked because this fixed link is known to parse.
    const QByteArray expected = SingBoxConfigBuilder::encodeUtf8(*SingBoxConfigBuilder::build(
        kRealityLink, QStringLiteral("lvpn4242"), options, ru, ads, testSettings()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    const auto result = SingBoxConfigBuilder::writeFile(
        path, kRealityLink, QStringLiteral("lvpn4242"), options, ru, ads, testSettings());
    QVERIFY2(result.written(), qPrintable(result.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Sizes come first, and the content is then checked with a plain condition: a mismatch reports
    // two numbers instead of printing text that runs to megabytes in the largest row.
    QCOMPARE(written.size(), expected.size());
    QVERIFY(written == expected);
#ifdef Q_OS_UNIX
    // The file carries the user id from the link, so group and others must have no read
    // permission. The mask leaves just those two bits to compare.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
#endif
  }

  // The writer on its own, over values the configuration does not hold today.
  void streamWriterMatchesDumpForAnyValue() {
    // Each value aims at a separate branch: empty containers, which the dump writes without a line
    // break inside, the largest unsigned 64-bit number, which no signed type of that width holds,
    // fractions and exponents, escapes in keys as well as values, deep nesting, and a byte
    // sequence that is not valid UTF-8.
    const Json values[] = {
        Json::object(),
        Json::array(),
        Json(nullptr),
        Json{{"a", Json::array()}, {"b", Json::object()}, {"c", Json::array({Json::array()})}},
        Json{{"n", -42}, {"u", 18446744073709551615ULL}, {"f", 0.1}, {"e", 1e300}, {"t", true}},
        Json{{"key \"with\" escapes\n", "value\\\t"}, {"ключ", "значение"}},
        Json::array({nullptr, false, 3.5, "x", Json{{"deep", Json{{"deeper", Json::array({1})}}}}}),
        Json(std::string("\x01\x7f\xc3\x28 broken")),
    };
    for (const Json &value : values) {
      QBuffer buffer;
      buffer.open(QIODevice::WriteOnly);
      JsonStreamWriter writer(buffer);
      writer.value(value);
      // Flushed before the buffer is read, so that anything the writer still holds is part of the
      // comparison.
      QVERIFY(writer.flush());
      // The arguments set the format the writer has to follow: two spaces of indentation,
      // non-ASCII text left as UTF-8, and invalid bytes replaced instead of raising an exception.
      const std::string expected = value.dump(2, ' ', false, Json::error_handler_t::replace);
      QCOMPARE(buffer.data(), QByteArray::fromStdString(expected));
    }
  }

  // Two failures that a caller can tell apart: a link that does not parse clears linkParsed, while
  // a file that cannot be created leaves it set and fills the error text.
  void streamedFileFailures() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.json"));
    const auto badLink =
        SingBoxConfigBuilder::writeFile(path, QStringLiteral("vless://no-at-sign"),
                                        QStringLiteral("lvpn1"), {}, {}, {}, testSettings());
    QVERIFY(!badLink.linkParsed);
    QVERIFY(!badLink.written());
    // The folder is new and empty, so a file at this path could come from the failed call alone. A
    // bad link must be noticed before the file is created.
    QVERIFY(!QFile::exists(path));
    // A folder that does not exist: an error text, nothing written.
    const auto noFolder = SingBoxConfigBuilder::writeFile(
        dir.filePath(QStringLiteral("missing/config.json")), kRealityLink, QStringLiteral("lvpn1"),
        {}, {}, {}, testSettings());
    QVERIFY(noFolder.linkParsed);
    QVERIFY(!noFolder.written());
    QVERIFY(!noFolder.error.isEmpty());
  }

  void unreadableLinkGivesNothing() {
    // The first link has the right scheme but no "@"; the second is well formed but has another
    // scheme. Both give an empty result, not a partial configuration.
    QVERIFY(!SingBoxConfigBuilder::build(QStringLiteral("vless://no-at-sign"),
                                         QStringLiteral("lvpn1"), {}, {}, {}, testSettings()));
    QVERIFY(!SingBoxConfigBuilder::build(QStringLiteral("https://x@h:1"), QStringLiteral("lvpn1"),
                                         {}, {}, {}, testSettings()));
  }

  void interfaceAndSettingsComeFromTheCaller() {
    // The resolver, the control address and the interface name all differ from the usual test
    // values, so a constant left in the builder would show up.
    BuildSettings s = testSettings();
    s.dnsResolver = QStringLiteral("9.9.9.9");
    s.controlAddress = QStringLiteral("127.0.0.1:39123");
    const auto config =
        SingBoxConfigBuilder::build(kRealityLink, QStringLiteral("lvpn17"), {}, {}, {}, s);
    QVERIFY(config);
    QCOMPARE(text((*config)["inbounds"][0]["interface_name"]), QStringLiteral("lvpn17"));
    QCOMPARE(text((*config)["dns"]["servers"][0]["server"]), QStringLiteral("9.9.9.9"));
    // One resolver setting feeds both DNS servers, so both have to follow it.
    QCOMPARE(text((*config)["dns"]["servers"][1]["server"]), QStringLiteral("9.9.9.9"));
    QCOMPARE(text((*config)["experimental"]["clash_api"]["external_controller"]),
             QStringLiteral("127.0.0.1:39123"));
  }

  // ---- link preparation ----

  void prepareLink_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    // Before the "#" the parser cuts at (the first one), so the flow stays a query value.
    // clang-format off
    QTest::newRow("reality without flow, fragment") << "vless://u@h:1?security=reality#n#m"
                                                    << "vless://u@h:1?security=reality"
                                                       "&flow=xtls-rprx-vision#n#m";
    // Without a fragment the flow goes at the very end, after the surrounding tab and line break
    // are trimmed; otherwise they would end up in the middle of the query.
    QTest::newRow("reality without flow, no fragment")
        << "\t vless://u@h:1?security=reality\n"
        << "vless://u@h:1?security=reality&flow=xtls-rprx-vision";
    // A flow that is present but empty counts as a choice, so nothing is added. This is how a link
    // asks for reality without a flow.
    QTest::newRow("explicit empty flow kept") << "vless://u@h:1?security=reality&flow="
                                              << "vless://u@h:1?security=reality&flow=";
    // For other kinds of security the link is trimmed and otherwise left alone.
    QTest::newRow("not reality") << " vless://u@h:1?security=tls " << "vless://u@h:1?security=tls";
    // clang-format on
  }
  void prepareLink() {
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QCOMPARE(SingBoxConfigBuilder::prepareLink(link), expected);
  }

  // ---- the server outbound ----

  void outbound_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("expected");
    // The part shared by all rows, left open after the last comma so that each row can finish the
    // object. It holds because the rows vary the query while user, host and port stay the same.
    const QString head = QStringLiteral(
        R"({"type":"vless","tag":"proxy","server":"h.test","server_port":443,"uuid":"u","packet_encoding":"xudp",)");
    // Shows the defaults together: no sni, so the server name is the host; no fp, so the
    // fingerprint is "chrome"; no flow with reality, so the vision flow is inserted.
    QTest::newRow("reality without flow gets vision")
        << "security=reality&pbk=K&sid=01"
        << head +
               R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"h.test","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"K","short_id":"01"}}})";
    // The member is left out altogether instead of being written as an empty string. A missing
    // sid, by contrast, still gives an empty short_id.
    QTest::newRow("reality with explicit empty flow has no flow")
        << "security=reality&flow=&sni=s.test&pbk=K"
        << head +
               R"("tls":{"enabled":true,"server_name":"s.test","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"K","short_id":""}}})";
    QTest::newRow("tls: utls but no reality")
        << "security=tls&fp=safari&flow=xtls-rprx-vision"
        << head +
               R"("flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"h.test","insecure":false,"utls":{"enabled":true,"fingerprint":"safari"}}})";
    // TLS is written even when the link names no security, but the flow is inserted for reality
    // alone, so none appears.
    QTest::newRow("no security still has tls, no flow")
        << "type=tcp"
        << head +
               R"("tls":{"enabled":true,"server_name":"h.test","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"}}})";
    // Two steps meet here: preparing the link adds the flow because of reality, and building the
    // outbound leaves it out because grpc is set as the transport. The second step has to know of
    // the transport to undo the first.
    QTest::newRow("transport drops the inserted flow")
        << "security=reality&type=grpc&pbk=K"
        << head +
               R"("tls":{"enabled":true,"server_name":"h.test","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"K","short_id":""}},"transport":{"type":"grpc"}})";
    QTest::newRow("transport drops the link's own flow")
        << "security=tls&type=ws&flow=xtls-rprx-vision"
        << head +
               R"("tls":{"enabled":true,"server_name":"h.test","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"}},"transport":{"type":"ws"}})";
  }
  void outbound() {
    QFETCH(QString, query);
    QFETCH(QString, expected);
    // "K" stands for a real REALITY key (the parser refuses any other).
    query.replace(QLatin1String("pbk=K"), QLatin1String("pbk=") + kPublicKey);
    // The quoted member name is part of the pattern, so no other K in the expected text is
    // touched. Rows without a key pass through both replacements unchanged.
    expected.replace(QLatin1String("\"public_key\":\"K\""),
                     QStringLiteral("\"public_key\":\"%1\"").arg(kPublicKey));
    const Json config = build(QStringLiteral("vless://u@h.test:443?") + query);
    QCOMPARE(compact(config["outbounds"][0]), expected);
    // The rules refer to outbounds by tag, so "direct" has to exist under exactly this name.
    QCOMPARE(compact(config["outbounds"][1]), R"({"type":"direct","tag":"direct"})");
    QCOMPARE(compact(config["outbounds"][2]), R"({"type":"block","tag":"block"})");
  }

  // ---- route rules ----

  void routeRules_data() {
    QTest::addColumn<VpnRoutingOptions>("options");
    QTest::addColumn<QStringList>("shapes");
    QTest::addColumn<QString>("final");
    // These four rules open the list whatever the options, and sniffing comes first because the
    // protocol rule after it needs the protocol that sniffing finds.
    const QStringList base = {"action>sniff", "action>hijack-dns", "protocol>direct",
                              "process_name>direct"};
    // One rule for the VPN server and one for the backend hosts, both kept under strict route.
    const QStringList servers = {"domain>direct", "domain>direct"};

    VpnRoutingOptions defaults;
    QTest::newRow("defaults: rules 1 to 8") << defaults
                                            << base + QStringList{"ip_is_private>direct"} +
                                                   servers + QStringList{"domain_suffix>direct"}
                                            << "proxy";

    // Strict route takes out the private address rule, and switching off the bypass takes out the
    // suffix rule, which leaves six.
    VpnRoutingOptions strict;
    strict.strictRoute = true;
    strict.bypassRussianDomains = false;
    QTest::newRow("strict route, no bypass") << strict << base + servers << "proxy";

    // Naming included processes turns the default round: they get a rule to the proxy, and "final"
    // becomes "direct" for all that matched nothing.
    VpnRoutingOptions included;
    included.includedProcesses = {QStringLiteral("firefox.exe")};
    QTest::newRow("included processes go to the proxy, the rest direct")
        << included
        << base + QStringList{"ip_is_private>direct"} + servers +
               QStringList{"domain_suffix>direct", "process_name>proxy"}
        << "direct";

    VpnRoutingOptions excluded;
    excluded.excludedProcesses = {QStringLiteral("game.exe")};
    QTest::newRow("excluded processes only: final stays proxy")
        << excluded
        << base + QStringList{"ip_is_private>direct"} + servers +
               QStringList{"domain_suffix>direct", "process_name>direct"}
        << "proxy";

    // sing-box takes the first matching route or reject rule, so the order decides conflicts: a
    // domain that is in both the bypass and the blocked list goes direct. The two last rules are
    // the ad lists, suffixes before patterns.
    VpnRoutingOptions lists;
    lists.customBypassDomains = {QStringLiteral("a.test")};
    lists.blockedDomains = {QStringLiteral("b.test")};
    lists.adBlocking = true;
    QTest::newRow("user lists and built-in ad blocking")
        << lists
        << base + QStringList{"ip_is_private>direct"} + servers +
               QStringList{"domain_suffix>direct", "domain_suffix>direct", "domain_suffix>reject",
                           "domain_suffix>reject", "domain_regex>reject"}
        << "proxy";
  }
  void routeRules() {
    QFETCH(VpnRoutingOptions, options);
    QFETCH(QStringList, shapes);
    QFETCH(QString, final);
    const Json config = build(kRealityLink, options);
    QCOMPARE(ruleShapes(config), shapes);
    QCOMPARE(QString::fromStdString(config["route"]["final"].get<std::string>()), final);
  }

  void serverAndBackendHostsGoDirect() {
    const Json config = build(kRealityLink);
    // Scheme, port and path are gone, leaving hosts. The order is primary, upload, development,
    // fallback, and the connectivity host is not among them.
    const QString backend =
        R"(["api.liranovpn.test","upload.liranovpn.test","127.0.0.1","api2.liranovpn.test"])";
    QCOMPARE(compact(config["route"]["rules"][5]),
             R"({"domain":["203.0.113.7"],"action":"route","outbound":"direct"})");
    QCOMPARE(compact(config["route"]["rules"][6]),
             R"({"domain":)" + backend + R"(,"action":"route","outbound":"direct"})");
    // DNS uses one rule where routing uses two: the server comes first, then the same backend
    // hosts in the same order.
    QCOMPARE(
        compact(config["dns"]["rules"][2]["domain"]),
        R"(["203.0.113.7","api.liranovpn.test","upload.liranovpn.test","127.0.0.1","api2.liranovpn.test"])");
  }

  void userListsLoseOneLeadingDot() {
    VpnRoutingOptions o;
    o.customBypassDomains = {QStringLiteral(".a.test"), QStringLiteral("b.test"),
                             QStringLiteral("..c.test")};
    o.blockedDomains = {QStringLiteral(".d.test"), QStringLiteral("e.test")};
    o.bypassRussianDomains = false;
    // Held by value because build() returns a temporary; a reference into it would be left
    // dangling after this statement.
    const Json rules = build(kRealityLink, o)["route"]["rules"];
    // With the Russian bypass off, the user's bypass list moves up to position 7 and the blocked
    // list to 8. "..c.test" turns into ".c.test", so one dot is removed, not all.
    QCOMPARE(compact(rules[7]["domain_suffix"]), R"(["a.test","b.test",".c.test"])");
    QCOMPARE(compact(rules[8]), R"({"domain_suffix":["d.test","e.test"],"action":"reject"})");
  }

  void russianBypassUsesCacheOrBuiltIn() {
    // The return type is deduced as a value, so the list is copied out before the temporary
    // configuration goes.
    const auto ruRule = [](const std::optional<CachedDomainList> &cache) {
      return build(kRealityLink, {}, cache)["route"]["rules"][7]["domain_suffix"];
    };
    // Cached entries are used as they stand (leading dots included).
    QCOMPARE(compact(ruRule(cached({".ru", "ya.test"}, {}))), R"([".ru","ya.test"])");
    const Json builtinRule = ruRule(std::nullopt);
    // The count is pinned here and in the test of the built-in lists, so adding a domain means
    // changing both.
    QCOMPARE(builtinRule.size(), size_t(42));
    QCOMPARE(text(builtinRule[0]), QStringLiteral(".ru"));
  }

  // The expected text joins the ad rules with "|", and a rule equal to a built-in list is written
  // by its short name. This keeps the rows readable and independent of what those lists hold.
  void adBlocking_data() {
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QString>("expectedRules");
    QTest::newRow("no cache: both built-in lists") << QString() << "builtin-suffix|builtin-regex";
    QTest::newRow("broken cache: both built-in lists") << R"({"domains": "x"})"
                                                       << "builtin-suffix|builtin-regex";
    // An unusable domain list discards the cache as a whole: its pattern "r" is not used either,
    // and both built-in lists step in.
    QTest::newRow("empty domains: built-in") << R"({"domains": [], "regex": ["r"]})"
                                             << "builtin-suffix|builtin-regex";
    // Once the cache is accepted, its missing or empty patterns are not filled up from the
    // built-in ones, so the second rule is absent.
    QTest::newRow("domains and empty regex: suffix rule only")
        << R"({"domains": ["ads.test"], "regex": []})"
        << R"(["ads.test"])";
    QTest::newRow("domains without regex member: suffix rule only")
        << R"({"version": 3, "domains": ["ads.test"]})"
        << R"(["ads.test"])";
    QTest::newRow("domains and regex") << R"({"domains": ["a.test"], "regex": ["^x\\.test$"]})"
                                       << R"(["a.test"]|["^x\\.test$"])";
  }
  void adBlocking() {
    QFETCH(QString, cache);
    QFETCH(QString, expectedRules);
    VpnRoutingOptions o;
    o.adBlocking = true;
    o.bypassRussianDomains = false;
    // A null string stands for a cache that is not there, while an empty one would be passed on as
    // text.
    const auto parsed = SingBoxConfigBuilder::parseCachedList(
        cache.isNull() ? std::nullopt : std::optional<QString>(cache));
    const Json rules = build(kRealityLink, o, std::nullopt, parsed)["route"]["rules"];
    Json builtinSuffix = Json::array();
    for (const auto &d : builtin::adBlockDomains())
      builtinSuffix.push_back(d.toStdString());
    Json builtinRegex = Json::array();
    for (const auto &r : builtin::adBlockRegex())
      builtinRegex.push_back(r.toStdString());
    QStringList got;
    // The Russian bypass is off and no user lists are set, so the rules from position 7 on are the
    // ad rules.
    for (size_t i = 7; i < rules.size(); ++i) {
      QCOMPARE(text(rules[i]["action"]), QStringLiteral("reject"));
      // Both branches yield a reference into rules, so no list is copied. It expects each ad rule
      // to hold one of the two members.
      const Json &list =
          rules[i].contains("domain_suffix") ? rules[i]["domain_suffix"] : rules[i]["domain_regex"];
      if (rules[i].contains("domain_suffix") && list == builtinSuffix)
        got << QStringLiteral("builtin-suffix");
      else if (rules[i].contains("domain_regex") && list == builtinRegex)
        got << QStringLiteral("builtin-regex");
      else
        got << compact(list);
    }
    QCOMPARE(got.join(u'|'), expectedRules);
  }

  // ---- the cached lists ----

  void parseCachedList_data() {
    QTest::addColumn<QString>("text");
    // A column of its own keeps "no cache stored" apart from "stored but empty", though both end
    // in no list.
    QTest::addColumn<bool>("absent");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QString() << true << "null";
    QTest::newRow("empty text") << "" << false << "null";
    QTest::newRow("not JSON") << "{domains" << false << "null";
    QTest::newRow("not an object") << R"(["a.test"])" << false << "null";
    QTest::newRow("no domains") << R"({"regex": ["r"]})" << false << "null";
    QTest::newRow("empty domains") << R"({"domains": []})" << false << "null";
    QTest::newRow("domains of the wrong type") << R"({"domains": "a.test"})" << false << "null";
    // One entry of the wrong type rejects the whole list; the valid "a" is not kept.
    QTest::newRow("a domain that is not text") << R"({"domains": ["a", 1]})" << false << "null";
    // Patterns may be missing, but if present they must be an array; otherwise the usable domains
    // are given up too.
    QTest::newRow("regex of the wrong type")
        << R"({"domains": ["a"], "regex": {}})" << false << "null";
    // Expected text is the domains, a space, then the patterns. The leading dot of ".b" survives
    // parsing.
    QTest::newRow("domains only") << R"({"domains": ["a", ".b"]})" << false << R"(["a",".b"] [])";
    QTest::newRow("both, other members ignored")
        << R"({"version": 12, "domains": ["a"], "regex": ["^r$"], "extra": {"x": 1}})" << false
        << R"(["a"] ["^r$"])";
  }
  void parseCachedList() {
    QFETCH(QString, text);
    QFETCH(bool, absent);
    QFETCH(QString, expected);
    const auto list =
        SingBoxConfigBuilder::parseCachedList(absent ? std::nullopt : std::optional<QString>(text));
    QCOMPARE(list ? compact(list->domains) + u' ' + compact(list->regex) : QStringLiteral("null"),
             expected);
  }

  // The store starts in a new folder, so the second key was never set and must read as no list,
  // the same answer as for a broken cache.
  void readsCachesFromTheStore() {
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath(QStringLiteral("preferences.json")));
    store.setString(QStringLiteral("bypass_ru_domains_cache"),
                    QStringLiteral(R"({"version":2,"domains":["x.test"],"regex":[]})"));
    const auto list =
        SingBoxConfigBuilder::readCachedList(store, QStringLiteral("bypass_ru_domains_cache"));
    QVERIFY(list);
    QCOMPARE(compact(list->domains), R"(["x.test"])");
    QVERIFY(!SingBoxConfigBuilder::readCachedList(store, QStringLiteral("adblock_domains_cache")));
  }

  // ---- built-in lists ----

  void builtInLists() {
    const QStringList &ru = builtin::russianBypassDomains();
    QCOMPARE(ru.size(), 42);
    // The three national zones come first and keep their leading dot. The checks below skip three
    // entries on the strength of this order. The extra parentheses stop the macro from splitting
    // at the commas.
    QCOMPARE(ru.mid(0, 3), (QStringList{".ru", ".su", ".xn--p1ai"}));
    const QStringList &ads = builtin::adBlockDomains();
    QCOMPARE(ads.size(), 79);
    // At least two labels of lowercase letters, digits and hyphens, with no hyphen at a label's
    // edge and no leading dot. The zones would fail it, which is why they are skipped.
    static const QRegularExpression shape(
        QStringLiteral(R"(^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$)"));
    for (const QStringList *list : {&ru, &ads}) {
      // A set drops duplicates, so an equal size proves that no entry is listed twice.
      QCOMPARE(QSet<QString>(list->begin(), list->end()).size(), list->size());
      for (const QString &d : list->mid(list == &ru ? 3 : 0)) {
        QVERIFY2(shape.match(d).hasMatch(), qPrintable(d));
        // Services outside the national zones: the zones already cover the rest.
        if (list == &ru)
          QVERIFY2(!d.endsWith(".ru") && !d.endsWith(".su") && !d.endsWith(".xn--p1ai"),
                   qPrintable(d));
      }
    }
    const QStringList &regex = builtin::adBlockRegex();
    QCOMPARE(regex.size(), 3);
    const QRegularExpression cache(regex[0]);
    QVERIFY(cache.isValid());
    // Traced through the pattern: "r3", then "---", then "sn-abcd-ef12" and a dot. The name tried
    // next has no such node part and must stay reachable.
    QVERIFY(cache.match(QStringLiteral("r3---sn-abcd-ef12.googlevideo.com")).hasMatch());
    QVERIFY(!cache.match(QStringLiteral("www.googlevideo.com")).hasMatch());
    QVERIFY(regex[0].startsWith(QLatin1String(R"(^r[0-9]+-+sn-[a-z0-9]+-[a-z0-9]+\.)")));
    for (const QString &r : regex.mid(1)) {
      // The remaining patterns need a dot ahead of the named domain and are tied to the end, so
      // they match its subdomains and not a longer name that merely contains it.
      QVERIFY(r.startsWith(QLatin1String(R"(^.*\.)")) && r.endsWith(u'$'));
      const QRegularExpression re(r);
      QVERIFY(re.isValid());
      QVERIFY(!re.match(QStringLiteral("example.com")).hasMatch());
    }
    QVERIFY(QRegularExpression(regex[1]).match(QStringLiteral("ad.doubleclick.net")).hasMatch());
  }

  // ---- settings -> routing options ----

  void toRoutingOptions_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<QStringList>("included");
    // The same two programs are in the settings of every row; the mode alone decides which list
    // receives them, and "disabled" leaves both empty.
    const QStringList apps = {QStringLiteral("a.exe"), QStringLiteral("b.exe")};
    QTest::newRow("disabled") << 0 << QStringList() << QStringList();
    QTest::newRow("exclude") << 1 << apps << QStringList();
    QTest::newRow("include") << 2 << QStringList() << apps;
  }
  void toRoutingOptions() {
    QFETCH(int, mode);
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, included);
    RoutingSettings s;
    // The switches are set opposite to their defaults and the lists are filled, so a field that is
    // not carried over shows up.
    s.bypassRussianDomains = false;
    s.customBypassDomains = {QStringLiteral("c.test")};
    s.blockedDomains = {QStringLiteral("d.test")};
    s.adBlocking = true;
    s.strictRoute = true;
    s.processTunnelMode = splitTunnelModeFromInt(mode);
    s.processTunnelApps = {QStringLiteral("a.exe"), QStringLiteral("b.exe")};
    // Qualified because the slot of the same name hides the function inside the class.
    const VpnRoutingOptions o = lirano::toRoutingOptions(s);
    QCOMPARE(o.bypassRussianDomains, false);
    QCOMPARE(o.customBypassDomains, s.customBypassDomains);
    QCOMPARE(o.blockedDomains, s.blockedDomains);
    QCOMPARE(o.adBlocking, true);
    QCOMPARE(o.strictRoute, true);
    QCOMPARE(o.excludedProcesses, excluded);
    QCOMPARE(o.includedProcesses, included);
  }

  void splitTunnelModeIsClamped() {
    // Stored numbers outside 0 to 2 move to the nearest end: -1 becomes disabled and 7 becomes
    // include.
    QCOMPARE(splitTunnelModeFromInt(-1), SplitTunnelMode::disabled);
    QCOMPARE(splitTunnelModeFromInt(1), SplitTunnelMode::exclude);
    QCOMPARE(splitTunnelModeFromInt(2), SplitTunnelMode::include);
    QCOMPARE(splitTunnelModeFromInt(7), SplitTunnelMode::include);
    QCOMPARE(toInt(SplitTunnelMode::include), 2);
    // Pins the defaults field by field, in declaration order: the Russian bypass is on, everything
    // else is off or empty. Inserting a field means revisiting this line.
    QCOMPARE(VpnRoutingOptions(), (VpnRoutingOptions{true, {}, {}, false, false, {}, {}}));
  }
};

QTEST_GUILESS_MAIN(TestSingBoxConfig)
#include "tst_singbox_config.moc"
