/*
 * Feeds links to VlessParser::parse and checks both the decoded record and the number of log
 * lines. There are three outcomes: a record with no log line, a silent null for text that is not
 * taken as a vless link, and a null with one line for a link that is broken or holds values the
 * engine refuses. Each test clears the shared message list, installs the capturing handler,
 * parses, and puts the previous handler back before checking anything.
 */
#include "core/vpn/vless_parser.h"

#include <QTest>
#include <QUrl>

using namespace lirano;

namespace {

// Global because a Qt message handler is a plain function and cannot carry state. The tests share
// it, so each one clears it before parsing.
QStringList g_messages;

void capture(QtMsgType, const QMessageLogContext &, const QString &msg) {
  g_messages << msg;
}

// The quotes keep a present but empty value, '', apart from an absent one, which is shown as a
// bare dash.
QString opt(const std::optional<QString> &v) {
  return v ? QStringLiteral("'%1'").arg(*v) : "-";
}

// uuid|server|port|security|type|flow|fp|pbk|sid|sni, "-" for an absent field.
QString canonical(const std::optional<VlessConfig> &c) {
  if (!c)
    return QStringLiteral("null");
  // Joining all ten fields into one text means each row also proves that the fields it does not
  // mention stayed absent.
  return QStringList{c->uuid,         c->server,    QString::number(c->port), opt(c->security),
                     opt(c->type),    opt(c->flow), opt(c->fingerprint),      opt(c->publicKey),
                     opt(c->shortId), opt(c->sni)}
      .join(u'|');
}

} // namespace

class TestVlessParser : public QObject {
  Q_OBJECT
private slots:
  void parse_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("errorLines");

    // clang-format off
    QTest::newRow("user, host and port only") << "vless://uuid-1@example.com:443"
                                              << "uuid-1|example.com|443|-|-|-|-|-|-|-" << 0;
    // encryption and spx have no place in the record and are dropped without a log line, as is the
    // display name after the #.
    QTest::newRow("every field, ignored keys and fragment")
        << "vless://0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b@203.0.113.7:8443?encryption=none"
           "&security=reality&sni=www.microsoft.com&fp=firefox&pbk="
           "Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU"
           "&sid=ab12&type=tcp&flow=xtls-rprx-vision&spx=%2F#Nederland%20%231"
        << "0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b|203.0.113.7|8443|'reality'|'tcp'"
           "|'xtls-rprx-vision'|'firefox'|'Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU'|'ab12'"
           "|'www.microsoft.com'"
        << 0;
    // The brackets only delimit the address. The host is stored without them, and the colons
    // inside are not taken for the port separator.
    QTest::newRow("bracketed IPv6 host") << "vless://u@[2001:db8::1]:443?security=tls"
                                         << "u|2001:db8::1|443|'tls'|-|-|-|-|-|-" << 0;
    QTest::newRow("character after ] is skipped unread") << "vless://u@[::1]x8443"
                                                         << "u|::1|8443|-|-|-|-|-|-|-" << 0;
    // Looking for the query first would find "?sni=evil" inside the display name and store it as
    // sni.
    QTest::newRow("fragment is cut before the query is looked for") << "vless://u@h:1#name?sni=evil"
                                                                    << "u|h|1|-|-|-|-|-|-|-" << 0;
    // A "#" inside a query value is always escaped, so the first one starts the display name.
    QTest::newRow("the first # starts the fragment") << "vless://u@h:1?sni=s#x#y"
                                                     << "u|h|1|-|-|-|-|-|-|'s'" << 0;
    QTest::newRow("# in the display name") << "vless://u@h:1?security=tls&type=tcp#NL #1"
                                           << "u|h|1|'tls'|'tcp'|-|-|-|-|-" << 0;
    // Decoding has to come after the fragment is cut. Decoded earlier, %23 would become a # and
    // shorten the value to "a".
    QTest::newRow("escaped # in a query value") << "vless://u@h:1?sni=a%23b#NL"
                                                << "u|h|1|-|-|-|-|-|-|'a#b'" << 0;
    QTest::newRow("repeated key: last value wins") << "vless://u@h:1?sni=a&sni=b"
                                                   << "u|h|1|-|-|-|-|-|-|'b'" << 0;
    // The key is present, so flow is '' and not a dash.
    QTest::newRow("key without = is the empty text") << "vless://u@h:1?flow&sni=x"
                                                     << "u|h|1|-|-|''|-|-|-|'x'" << 0;
    QTest::newRow("pair starting with = and empty pairs are skipped")
        << "vless://u@h:1?=x&&sni=y&"
        << "u|h|1|-|-|-|-|-|-|'y'" << 0;
    // Keys are decoded as well as values: "s%69d" is read as sid. A plus sign becomes a blank, and
    // %D1%8F is one two-byte UTF-8 letter.
    QTest::newRow("query components are URL-decoded")
        << "vless://u@h:1?sni=a+b%20c%D1%8F&fp=%63hrome&s%69d=1"
        << "u|h|1|-|-|-|'chrome'|-|'1'|'a b cя'" << 0;
    // Only the first = separates, so the trailing ones stay in the value. The odd key passes
    // because the link does not ask for reality.
    QTest::newRow("first = splits key and value") << "vless://u@h:1?pbk=abc=="
                                                  << "u|h|1|-|-|-|-|'abc=='|-|-" << 0;
    // Unlike query values, the user part is stored as written, so %40 stays as three characters.
    QTest::newRow("user part is not decoded") << "vless://a%40b@h:1"
                                              << "a%40b|h|1|-|-|-|-|-|-|-" << 0;
    // The first "@" ends the user part; a host with a second one is no host sing-box can use.
    QTest::newRow("@ in the host") << "vless://us@er@h:443" << "null" << 1;
    // The port is what follows the last colon: 9 here, which leaves "a:b" as the host.
    QTest::newRow("host name keeps everything before the last colon")
        << "vless://u@a:b:9"
        << "u|a:b|9|-|-|-|-|-|-|-" << 0;
    // sing-box refuses such links: no record, one console line.
    QTest::newRow("port out of range") << "vless://u@h:70000" << "null" << 1;
    QTest::newRow("raw non-ASCII fragment") << "vless://u@h:443#Россия"
                                            << "u|h|443|-|-|-|-|-|-|-" << 0;

    QTest::newRow("port not a number") << "vless://u@h:44a3" << "null" << 1;
    QTest::newRow("empty port") << "vless://u@h:" << "null" << 1;
    QTest::newRow("no colon before the port") << "vless://u@host" << "null" << 1;
    QTest::newRow("IPv6 without ]") << "vless://u@[::1:443" << "null" << 1;
    QTest::newRow("IPv6 without port") << "vless://u@[::1]" << "null" << 1;
    // The fragment is decoded too, although the record does not keep it, so a bad escape in the
    // display name rejects the whole link.
    QTest::newRow("malformed escape in fragment") << "vless://u@h:443#%zz" << "null" << 1;
    QTest::newRow("truncated escape in query") << "vless://u@h:443?sni=%4" << "null" << 1;
    // The escape is well formed, but the byte FF cannot occur in UTF-8, so the decoded value is
    // refused.
    QTest::newRow("escape that is not UTF-8") << "vless://u@h:443?sni=%FF" << "null" << 1;

    // From here on the texts are not treated as vless links at all, so they give null without a
    // log line. The prefix must match exactly, in lower case and at the very start.
    QTest::newRow("prefix in capitals") << "VLESS://u@h:443" << "null" << 0;
    QTest::newRow("blank before the prefix") << " vless://u@h:443" << "null" << 0;
    QTest::newRow("other scheme") << "vmess://u@h:443" << "null" << 0;
    QTest::newRow("no @") << "vless://h:443?sni=x" << "null" << 0;
    // The fragment is cut before the @ is looked for, so this link counts as having none and is
    // passed over silently.
    QTest::newRow("@ only in the fragment") << "vless://h:443#a@b" << "null" << 0;
    QTest::newRow("empty") << "" << "null" << 0;
    // clang-format on
  }

  void parse() {
    QFETCH(QString, link);
    QFETCH(QString, expected);
    QFETCH(int, errorLines);
    g_messages.clear();
    const auto previous = qInstallMessageHandler(capture);
    const auto result = VlessParser::parse(link);
    // Restored before the checks because a failing QCOMPARE returns at once, which would leave the
    // capturing handler installed for later tests.
    qInstallMessageHandler(previous);

    QCOMPARE(canonical(result), expected);
    QCOMPARE(g_messages.size(), errorLines);
    for (const QString &line : std::as_const(g_messages)) {
      QVERIFY2(line.startsWith(QLatin1String("VlessParser error: ")), qPrintable(line));
      // The message names the failure, never the link's secret part.
      QVERIFY(!line.contains(QLatin1String("u@")));
    }
  }

  // Values sing-box 1.13 refuses (or that would give it a configuration it refuses) make the
  // link unreadable here, before anything starts.
  void engineValues_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("accepted");
    // 43 characters, the length of 32 bytes in unpadded base64url. The rows below vary it by one
    // character or change its alphabet.
    const QString key = QStringLiteral("Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU");
    const QString reality = QStringLiteral("vless://u@h.example:443?security=reality&pbk=");
    const QString plain = QStringLiteral("vless://u@h.example:443?");
    for (const char *type : {"tcp", "ws", "grpc", "http", "httpupgrade", "quic"})
      QTest::newRow(qPrintable(QStringLiteral("transport %1").arg(type)))
          << plain + "type=" + type << true;
    // The values are percent-encoded so that blanks and the # reach the parser as part of the
    // value. Written raw, "tcp#NL " would be cut to "tcp" and accepted. An empty type is refused,
    // while a link without a type is fine.
    for (const char *type : {"", "raw", "xhttp", "kcp", "tcp ", "TCP", "tcp#NL "})
      QTest::newRow(qPrintable(QStringLiteral("transport '%1'").arg(type)))
          << plain + "type=" + QString::fromLatin1(QUrl::toPercentEncoding(type)) << false;
    QTest::newRow("flow vision") << plain + "flow=xtls-rprx-vision" << true;
    // Empty is allowed for flow and, below, for fp, but not for type, so the three cannot share
    // one emptiness rule.
    QTest::newRow("empty flow") << plain + "flow=" << true;
    QTest::newRow("flow vision udp443") << plain + "flow=xtls-rprx-vision-udp443" << false;
    QTest::newRow("flow direct") << plain + "flow=xtls-rprx-direct" << false;
    for (const char *fp : {"", "chrome", "firefox", "safari", "ios", "randomized", "chrome_pq"})
      QTest::newRow(qPrintable(QStringLiteral("fingerprint '%1'").arg(fp)))
          << plain + "fp=" + fp << true;
    // Names must match exactly: a capital letter, a version number or a trailing blank is enough
    // to be refused.
    for (const char *fp : {"Chrome", "opera", "chrome120", "random "})
      QTest::newRow(qPrintable(QStringLiteral("fingerprint '%1'").arg(fp)))
          << plain + "fp=" + QString::fromLatin1(QUrl::toPercentEncoding(fp)) << false;

    QTest::newRow("reality key") << reality + key << true;
    // 16 hex digits, or 8 bytes, is the longest short id accepted.
    QTest::newRow("reality key and short ids") << reality + key + "&sid=0123456789abcdef" << true;
    QTest::newRow("reality empty short id") << reality + key + "&sid=" << true;
    QTest::newRow("reality without a key") << "vless://u@h.example:443?security=reality" << false;
    // The prefix already ends in "pbk=", so adding nothing gives a key that is present but empty.
    QTest::newRow("reality empty key") << reality << false;
    QTest::newRow("reality key one short") << reality + key.left(42) << false;
    QTest::newRow("reality key one long") << reality + key + "A" << false;
    QTest::newRow("reality key padded") << reality + key + "%3D" << false;
    // 41 characters plus "/" and "+" make the right length of 43, so only the alphabet can be the
    // cause of the refusal.
    QTest::newRow("reality key in standard base64") << reality + key.left(41) + "%2F%2B" << false;
    QTest::newRow("short id too long") << reality + key + "&sid=0123456789abcdef0" << false;
    // 18 digits are an even number, so this row fails on length alone, whereas the 17 digits above
    // are also odd.
    QTest::newRow("short id 9 bytes") << reality + key + "&sid=0123456789abcdef01" << false;
    QTest::newRow("short id odd") << reality + key + "&sid=abc" << false;
    QTest::newRow("short id not hex") << reality + key + "&sid=zz" << false;
    // Both values would be refused under reality. With tls they are not checked, so the link stays
    // usable.
    QTest::newRow("key ignored without reality") << plain + "security=tls&pbk=x&sid=zz" << true;

    QTest::newRow("uuid with a blank") << "vless://a b@h.example:443" << false;
    QTest::newRow("uuid with a tab") << "vless://a\tb@h.example:443" << false;
    QTest::newRow("uuid with a slash") << "vless://a/b@h.example:443" << false;
    // An @ is present, so this counts as a broken link and is logged, unlike a link with no @ at
    // all.
    QTest::newRow("empty uuid") << "vless://@h.example:443" << false;
    QTest::newRow("host with a blank") << "vless://u@h example:443" << false;
    QTest::newRow("host with a control character") << "vless://u@h\x01"
                                                      "x:443"
                                                   << false;
    QTest::newRow("host with a slash") << "vless://u@h.example/x:443" << false;
    QTest::newRow("ipv6 host with a blank") << "vless://u@[::1 ]:443" << false;
  }
  void engineValues() {
    QFETCH(QString, link);
    QFETCH(bool, accepted);
    g_messages.clear();
    const auto previous = qInstallMessageHandler(capture);
    const auto result = VlessParser::parse(link);
    qInstallMessageHandler(previous);
    QCOMPARE(result.has_value(), accepted);
    // Each refusal must leave exactly one line, so a link rejected for its values does not vanish
    // silently.
    QCOMPARE(g_messages.size(), accepted ? 0 : 1);
    for (const QString &line : std::as_const(g_messages))
      QVERIFY2(line.startsWith(QLatin1String("VlessParser error: ")), qPrintable(line));
  }

  void parseSecretNeverLogged() {
    g_messages.clear();
    const auto previous = qInstallMessageHandler(capture);
    // This link has two faults, a bad port and a bad escape, and the next has only the bad port.
    // Between them they cover more than one way to fail, and neither message may quote the user
    // part or the key.
    VlessParser::parse(QStringLiteral("vless://secret-uuid@h:bad?pbk=secret-key#%zz"));
    VlessParser::parse(QStringLiteral("vless://secret-uuid@h:bad?pbk=secret-key"));
    qInstallMessageHandler(previous);
    // Without this count the loop below would pass on an empty list and prove nothing.
    QCOMPARE(g_messages.size(), 2);
    for (const QString &line : std::as_const(g_messages))
      QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
  }
};

QTEST_GUILESS_MAIN(TestVlessParser)
#include "tst_vless_parser.moc"
