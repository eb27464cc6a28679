// Hostile links, lists, answers and engine output handled by the pure parts: the VLESS parser,
// the configuration builder, the JSON reader, the engine-output filter and the control channel's
// line protocol.
#include "core/platform/instance_channel.h"
#include "core/util/build_settings.h"
#include "core/util/json.h"
#include "core/vpn/singbox_config.h"
#include "core/vpn/singbox_output.h"
#include "core/vpn/vless_parser.h"

#include "config_validator.h"

#include <QTest>

using namespace lirano;

namespace {

// A complete REALITY query that the parser accepts, used as the base to which rows add one bad
// value. The key has 43 characters, which at 6 bits each is enough for 32 bytes. There is no flow
// in it, so a flow in the built configuration was put there by the builder.
const QString kTail = QStringLiteral("?security=reality&pbk=Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWX"
                                     "iUTRU&sid=ab12&type=tcp&encryption=none");

// Fixes everything but the link and the routing options, so an empty result comes from one of
// these two.
std::optional<Json> build(const QString &link, const VpnRoutingOptions &options = {}) {
  return SingBoxConfigBuilder::build(link, QStringLiteral("lvpn1"), options, std::nullopt,
                                     std::nullopt, BuildSettings::defaults());
}

// Returns a copy, or a null value when no outbound carries the tag.
Json proxyOutbound(const Json &config) {
  for (const auto &o : config["outbounds"])
    if (o["tag"] == "proxy")
      return o;
  return Json();
}

// A depth of 3 gives "[[[]]]": valid JSON whose only difficulty is its nesting.
QString nested(int depth) {
  return QString(depth, u'[') + QString(depth, u']');
}

} // namespace

class TstHostileLinks : public QObject {
  Q_OBJECT
private slots:
  void linksTheEngineWouldRefuse_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("accepted");
    // Ports 0 and 65536 lie just outside the range and have their accepted neighbours 1 and 65535
    // below. The row with eleven digits does not fit into 32 bits, so a conversion that wrapped
    // round could let it pass.
    QTest::newRow("port 0") << "vless://u@h.example:0" << false;
    QTest::newRow("port 65536") << "vless://u@h.example:65536" << false;
    QTest::newRow("negative port") << "vless://u@h.example:-443" << false;
    QTest::newRow("huge port") << "vless://u@h.example:99999999999" << false;
    QTest::newRow("empty host") << "vless://u@:443" << false;
    // The brackets are there but hold no address, so checking that the text before the port is not
    // empty would not be enough.
    QTest::newRow("empty brackets") << "vless://u@[]:443" << false;
    QTest::newRow("port 1") << "vless://u@h.example:1" << true;
    QTest::newRow("port 65535") << "vless://u@h.example:65535" << true;
    // The brackets are needed to tell the colons of the address from the one before the port.
    QTest::newRow("ipv6") << "vless://u@[2001:db8::1]:443" << true;
    // Values the engine's decoder or start-up checks refuse.
    const QString head = QStringLiteral("vless://u@h.example:443");
    QTest::newRow("# in the display name") << head + kTail + "#NL #1" << true;
    QTest::newRow("two # in the display name") << head + kTail + "#a#b#c" << true;
    QTest::newRow("unknown transport") << head + "?type=kcp" << false;
    // An empty type is refused and not read as the default, although the links above that give no
    // type at all are accepted.
    QTest::newRow("empty transport") << head + "?type=" << false;
    QTest::newRow("unknown flow") << head + "?flow=xtls-rprx-splice" << false;
    QTest::newRow("unknown fingerprint") << head + "?fp=netscape" << false;
    QTest::newRow("reality without key") << head + "?security=reality&sid=ab" << false;
    // One character less than in kTail: 42 characters hold 252 bits, which is 31 whole bytes.
    QTest::newRow("reality key of 31 bytes")
        << head + "?security=reality&pbk=Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTQ" << false;
    // kTail already carries a good sid, so the refusal also shows that a repeated one is not
    // overlooked. 18 hex digits are 9 bytes, one more than a short id may have.
    QTest::newRow("short id of 9 bytes") << head + kTail + "&sid=001122334455667788" << false;
    // Four characters, so the length is even and the dash alone is what makes it fail.
    QTest::newRow("short id not hex") << head + kTail + "&sid=ab-c" << false;
    QTest::newRow("host with a blank") << "vless://u@h%20x example:443" << false;
    // The C++ escape ends at the "@", which is not a hex digit, so exactly one control character
    // lands in the user part.
    QTest::newRow("uuid with a control character") << "vless://u\x7f@h.example:443" << false;
    QTest::newRow("every accepted value")
        << head + kTail + "&fp=randomized&flow=xtls-rprx-vision&sni=s.example" << true;
    // Plain TLS needs no REALITY key, so its absence must not lead to a refusal here.
    QTest::newRow("grpc over tls") << head + "?security=tls&type=grpc&fp=ios" << true;
  }
  void linksTheEngineWouldRefuse() {
    QFETCH(QString, link);
    QFETCH(bool, accepted);
    QCOMPARE(VlessParser::parse(link).has_value(), accepted);
    const auto config = build(link);
    // The builder must agree with the parser in both directions: a refused link gives no
    // configuration, and an accepted one is not lost on the way.
    QCOMPARE(config.has_value(), accepted); // "Failed to parse VLESS URI" for the rest
    // What the parser lets through, the stand-in engine starts, in-process.
    if (config) {
      // An accepted link also has to yield a configuration that starts. A value that the parser
      // lets through but the engine rejects is caught here, before it could turn up as a failed
      // connection.
      const auto verdict = fake::ConfigValidator::builtIn().validate(*config, "config.json");
      QVERIFY2(verdict.ok, verdict.error.c_str());
    }
  }

  // The stand-in engine refuses those values in a configuration, as sing-box does.
  void standInRefusesTheSame_data() {
    // The pointers are relative to the proxy outbound, not to the whole configuration.
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("transport from a # name") << "/transport/type"
                                             << "tcp#NL "
                                             << "unknown transport type";
    // "tcp" is fine as the type in a link but is no transport type for the engine. The builder
    // therefore has to leave the transport out for it instead of copying the word.
    QTest::newRow("tcp transport") << "/transport/type" << "tcp" << "unknown transport type";
    QTest::newRow("unknown flow") << "/flow" << "xtls-rprx-splice" << "unknown flow";
    QTest::newRow("unknown fingerprint") << "/tls/utls/fingerprint" << "netscape" << "fingerprint";
    QTest::newRow("empty key") << "/tls/reality/public_key" << "" << "public key";
    QTest::newRow("key of 31 bytes") << "/tls/reality/public_key"
                                     << "Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTQ"
                                     << "public key";
    // The length is right for 32 bytes, but the engine wants the key without the trailing "=".
    QTest::newRow("padded key") << "/tls/reality/public_key"
                                << "Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU="
                                << "public key";
    // "+" and "/" belong to standard base64, while the key must use the URL form with "-" and "_".
    QTest::newRow("key in standard base64") << "/tls/reality/public_key"
                                            << "Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiU+/U"
                                            << "public key";
    QTest::newRow("short id of 9 bytes") << "/tls/reality/short_id"
                                         << "001122334455667788"
                                         << "short id";
    // Three hex digits do not make whole bytes. The next row has an even length and fails on its
    // letters instead.
    QTest::newRow("short id odd") << "/tls/reality/short_id" << "abc" << "short id";
    QTest::newRow("short id not hex") << "/tls/reality/short_id" << "zz" << "short id";
    // clang-format on
  }
  void standInRefusesTheSame() {
    QFETCH(QString, pointer);
    QFETCH(QString, value);
    QFETCH(QString, message);
    // Starts from a good configuration, so the one value planted below is the only thing that can
    // be refused.
    auto config = build(QStringLiteral("vless://u@h.example:443") + kTail);
    QVERIFY(config);
    auto &outbounds = (*config)["outbounds"];
    // The loop takes references so that the edit reaches config itself. Indexing with a JSON
    // pointer also creates missing parts, which "/transport/type" needs because a tcp link gets no
    // transport.
    for (auto &o : outbounds)
      if (o["tag"] == "proxy")
        o[Json::json_pointer(pointer.toStdString())] = value.toStdString();
    const auto verdict = fake::ConfigValidator::builtIn().validate(*config, "config.json");
    QVERIFY(!verdict.ok);
    // The wording is checked too, since a refusal for another reason would otherwise pass for the
    // right one.
    QVERIFY2(QString::fromStdString(verdict.error).contains(message), verdict.error.c_str());
  }

  // The flow goes into the query the parser reads, before the "#" it cuts at (the first one),
  // and only when that query asks for REALITY.
  void flowGoesIntoTheQueryOnly_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("prepared");
    // The word "security=reality" stands after the "#" and so asks for nothing. The link must come
    // back unchanged.
    QTest::newRow("display name mentions reality, no query")
        << "vless://u@h.example:443#security=reality"
        << "vless://u@h.example:443#security=reality";
    // The flow goes before the first "#". Splitting at the last one would leave it inside the
    // display name, where the parser never reads it.
    QTest::newRow("hash inside the display name")
        << "vless://u@h.example:443?security=reality#NL #1"
        << "vless://u@h.example:443?security=reality&flow=xtls-rprx-vision#NL #1";
    QTest::newRow("plain") << "vless://u@h.example:443?security=reality#NL"
                           << "vless://u@h.example:443?security=reality&flow=xtls-rprx-vision#NL";
    QTest::newRow("no fragment")
        << "vless://u@h.example:443?security=reality"
        << "vless://u@h.example:443?security=reality&flow=xtls-rprx-vision";
    // A flow in the display name does not count as one already given, so the real one is still
    // added to the query.
    QTest::newRow("flow only in the display name")
        << "vless://u@h.example:443?security=reality#flow=x"
        << "vless://u@h.example:443?security=reality&flow=xtls-rprx-vision#flow=x";
  }
  void flowGoesIntoTheQueryOnly() {
    QFETCH(QString, link);
    QFETCH(QString, prepared);
    QCOMPARE(SingBoxConfigBuilder::prepareLink(link), prepared);
  }

  void builtFlowIsTheVisionFlow_data() {
    QTest::addColumn<QString>("fragment");
    QTest::newRow("hash in name") << "#NL #1";
    QTest::newRow("two hashes") << "#a#b#c";
    QTest::newRow("reality in name") << "#security=reality";
  }
  void builtFlowIsTheVisionFlow() {
    QFETCH(QString, fragment);
    const auto config = build(QStringLiteral("vless://u@h.example:443") + kTail + fragment);
    QVERIFY(config);
    const Json proxy = proxyOutbound(*config);
    // Reading with a default makes a missing flow fail the check instead of throwing out of the
    // test. The port is checked as well, to show that a "#" in the name did not disturb the
    // address part.
    QVERIFY(proxy.value("flow", "") == "xtls-rprx-vision");
    QVERIFY(proxy["server_port"] == 443);
  }

  void emptyDomainEntriesStayOut() {
    // A lone "." is empty once its leading dot is removed, so checking for empty text before that
    // step would let it through. ".ok.example" is the one entry that should survive, as
    // "ok.example".
    VpnRoutingOptions o;
    o.customBypassDomains = {QStringLiteral("."), QString(), QStringLiteral(".ok.example")};
    o.blockedDomains = {QStringLiteral("."), QString()};
    const auto config = build(QStringLiteral("vless://u@h.example:443") + kTail, o);
    QVERIFY(config);
    int bypassRules = 0;
    for (const auto &rule : (*config)["route"]["rules"]) {
      // A reject rule that selects by domain_regex is left alone. One that relies on suffixes must
      // not have an empty list.
      QVERIFY(rule.value("action", "") != "reject" || rule.contains("domain_regex") ||
              rule["domain_suffix"] != Json::array());
      if (rule.contains("domain_suffix"))
        for (const auto &d : rule["domain_suffix"])
          QVERIFY(!d.get<std::string>().empty());
      // Compares the whole list, so the surviving entry must stand alone in it. The count of 1
      // below then rules out both a lost and a repeated rule.
      if (rule.value("domain_suffix", Json()) == Json::array({"ok.example"}))
        ++bypassRules;
    }
    QCOMPARE(bypassRules, 1);
    // Nothing but empty entries: no rule at all (an empty list would match nothing or fail).
    for (const auto &rule : (*config)["route"]["rules"])
      QVERIFY(!(rule.value("action", "") == "reject" && rule.contains("domain_suffix")));
  }

  void deepJsonIsRefused() {
    // The limit itself is still allowed and one level more is not, which pins the comparison on
    // both sides.
    QVERIFY(parseJson(nested(kMaxJsonDepth).toUtf8()));
    QVERIFY(!parseJson(nested(kMaxJsonDepth + 1).toUtf8()));
    QVERIFY(!parseJson(nested(15000).toUtf8())); // no stack overflow: refused before parsing
    // Brackets inside strings do not count.
    const QString inString = QStringLiteral("{\"a\": \"") + QString(500, u'[') +
                             QStringLiteral("\\\"") + QString(500, u'{') + QStringLiteral("\"}");
    // The string holds 500 brackets, an escaped quote and 500 braces. If the depth check took the
    // escaped quote for the end of the string, the braces after it would count as 500 open levels.
    QVERIFY(parseJson(inString));
    QVERIFY(!parseJson(QString(20000, u'{')));
  }

  void channelLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("request");
    QTest::newRow("object") << QByteArray("{\"command\": \"status\"}\n") << true;
    // Both line endings are accepted, and so is a line without any, as in the next row.
    QTest::newRow("object, CR LF") << QByteArray("{\"command\": \"status\"}\r\n") << true;
    QTest::newRow("no line break") << QByteArray("{}") << true;
    // Valid JSON is not enough: a request has to be an object. The string in the next row is
    // refused for the same reason.
    QTest::newRow("array") << QByteArray("[1]\n") << false;
    QTest::newRow("string") << QByteArray("\"status\"\n") << false;
    // One line carries one request. Anything after the first object spoils the line instead of
    // being dropped.
    QTest::newRow("two objects") << QByteArray("{}{}\n") << false;
    QTest::newRow("cut short") << QByteArray("{\"command\": \"sta") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not UTF-8") << QByteArray("{\"command\": \"\xff\"}\n") << false;
    // The array alone would just be within the limit. The object around it adds the one level too
    // many.
    QTest::newRow("too deep") << "{\"a\":" + nested(kMaxJsonDepth).toUtf8() + "}" << false;
  }
  void channelLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, request);
    QCOMPARE(decodeChannelLine(line).has_value(), request);
  }
  // An answer carries outside text (an error's words): bytes that are not UTF-8 are replaced,
  // where they used to throw out of the task that serves the connection.
  void channelAnswerWithBrokenText() {
    const Json answer{{"ok", false}, {"message", std::string("bad \xff\xfe text\nnext")}};
    const QByteArray sent = encodeChannelLine(answer);
    // The message contains a real line break, which has to be sent in escaped form. A second raw
    // one would split the answer into two lines for the reader.
    QCOMPARE(sent.count('\n'), 1);
    QVERIFY(sent.endsWith('\n'));
    const auto back = decodeChannelLine(sent);
    QVERIFY(back);
    // Each of the two broken bytes becomes one replacement character, and the escaped line break
    // comes back as a real one.
    QCOMPARE(QString::fromStdString((*back)["message"].get<std::string>()),
             QStringLiteral("bad \uFFFD\uFFFD text\nnext"));
  }

  void engineOutputKeepsNoDestinations_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("kept");
    // The level is wrapped in colour codes and follows a time stamp, so it has to be found inside
    // the line and not at its start.
    QTest::newRow("started") << "+0000 2026-03-01 12:00:00 \x1b[36mINFO\x1b[0m sing-box started "
                                "(0.02s)"
                             << true;
    QTest::newRow("tun started") << "INFO inbound/tun[tun-in]: started at lvpn12" << true;
    QTest::newRow("control interface")
        << "INFO clash-api: restful api listening at 127.0.0.1:9090" << true;
    // Starts with the same level as the lines kept above, but names the host being visited, which
    // must not reach the log.
    QTest::newRow("inbound connection")
        << "INFO [3827441467 0ms] inbound/tun[tun-in]: inbound connection to example.org:443"
        << false;
    QTest::newRow("outbound connection")
        << "INFO [3827441467 5ms] outbound/vless[proxy]: outbound connection to example.org:443"
        << false;
    // A high level does not save a line: errors about a connection name the destination too.
    QTest::newRow("error about a connection")
        << "ERROR [1234 2.5s] connection: open connection to secret.example:443: timeout" << false;
    QTest::newRow("dns exchange") << "DEBUG dns: exchange example.org. IN A" << false;
    // Nothing private stands in this line, yet it is dropped. Being harmless is not enough for an
    // INFO line to be kept.
    QTest::newRow("router info") << "INFO router: updated default interface eth0" << false;
    // The same inbound as in the dropped connection line, so the part's name alone cannot decide.
    QTest::newRow("warning") << "WARN inbound/tun[tun-in]: open interface take too much time"
                             << true;
    QTest::newRow("fatal") << "FATAL[0000] decode config at /x: unknown field" << true;
    // A line without a level is kept, because a crash of the engine is reported this way.
    QTest::newRow("unlevelled") << "panic: runtime error" << true;
  }
  void engineOutputKeepsNoDestinations() {
    QFETCH(QString, line);
    QFETCH(bool, kept);
    // An empty result means that the line was dropped, hence the negated flag. The line break is
    // added so that the filter gets a complete line, as the engine would write it.
    QCOMPARE(singbox_output::healthLogText(line + QStringLiteral("\n")).isEmpty(), !kept);
  }
  void engineChunkKeepsOnlyItsKeptLines() {
    // The kept line sits between two dropped ones, and the line endings are mixed. The expected
    // text has neither a carriage return nor a line break left over from its neighbours.
    const QString chunk = QStringLiteral(
        "INFO [1 0ms] inbound/tun[tun-in]: inbound connection to a.example:443\r\n"
        "INFO sing-box started (0.02s)\r\nINFO [2 1ms] outbound/vless[proxy]: outbound "
        "connection to b.example:443\n");
    QCOMPARE(singbox_output::healthLogText(chunk), QStringLiteral("INFO sing-box started (0.02s)"));
  }
};

// The parts tested here work on text and JSON in memory and the validator runs inside the test, so
// no engine process has to be started.
QTEST_GUILESS_MAIN(TstHostileLinks)
#include "tst_hostile_links.moc"
