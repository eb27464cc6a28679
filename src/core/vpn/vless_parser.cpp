#include "core/vpn/vless_parser.h"

#include "core/logging/log.h"

#include <QMap>
#include <QStringDecoder>

#include <algorithm>

namespace lirano {

namespace {

int hexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

struct ParseFailure {
  QString message;
};

QString decodeOrThrow(const QString &text, bool plusToSpace) {
  QString error;
  auto decoded = VlessParser::decodeComponent(text, plusToSpace, &error);
  if (!decoded)
    throw ParseFailure{error};
  return *decoded;
}

// Strict decimal: an optional sign and digits, nothing else.
int parsePort(const QString &text) {
  bool ok = false;
  const bool shapeOk = !text.isEmpty() && [&] {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      if (c.isDigit() && c.unicode() < 128)
        continue;
      if (i == 0 && (c == u'+' || c == u'-') && text.size() > 1)
        continue;
      return false;
    }
    return true;
  }();
  const int port = shapeOk ? text.toInt(&ok, 10) : 0;
  if (!shapeOk || !ok)
    throw ParseFailure{QStringLiteral("Invalid port number")};
  return port;
}

// Splits "a=1&b&=c" the way a browser's query parser does: the first "=" separates key and
// value, a bare key maps to "", a pair starting with "=" or an empty pair is skipped, the last
// repeated key wins.
QMap<QString, QString> splitQuery(const QString &query) {
  QMap<QString, QString> map;
  for (const QString &pair : query.split(u'&')) {
    const qsizetype eq = pair.indexOf(u'=');
    if (eq < 0) {
      if (!pair.isEmpty())
        map.insert(decodeOrThrow(pair, true), QString());
    } else if (eq > 0) {
      map.insert(decodeOrThrow(pair.left(eq), true), decodeOrThrow(pair.mid(eq + 1), true));
    }
  }
  return map;
}

std::optional<QString> lookup(const QMap<QString, QString> &map, const char *key) {
  const auto it = map.constFind(QLatin1String(key));
  if (it == map.constEnd())
    return std::nullopt;
  return *it;
}

// What sing-box 1.13 accepts for the values a link passes through; anything else would only
// fail later, inside the engine, with the tunnel half set up.
bool oneOf(const QString &value, std::initializer_list<const char *> accepted) {
  return std::any_of(accepted.begin(), accepted.end(),
                     [&](const char *a) { return value == QLatin1String(a); });
}

// "tcp" is the plain case (no transport object); the rest are sing-box's transports.
bool knownTransport(const QString &type) {
  return oneOf(type, {"tcp", "http", "ws", "quic", "grpc", "httpupgrade"});
}

bool knownFlow(const QString &flow) {
  return oneOf(flow, {"", "xtls-rprx-vision"});
}

// uTLS fingerprints, with the names sing-box maps onto chrome; "" means chrome.
bool knownFingerprint(const QString &fp) {
  return oneOf(fp, {"", "chrome", "firefox", "edge", "safari", "360", "qq", "ios", "android",
                    "random", "randomized", "chrome_psk", "chrome_psk_shuffle",
                    "chrome_padding_psk_shuffle", "chrome_pq", "chrome_pq_psk"});
}

bool isBase64UrlChar(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
         u == '_';
}

// An X25519 key: 32 bytes as unpadded base64url, which is always 43 characters.
bool isRealityPublicKey(const QString &key) {
  return key.size() == 43 && std::all_of(key.begin(), key.end(), isBase64UrlChar);
}

// Up to 8 bytes in hex; the engine decodes whole bytes, so the length is even.
bool isRealityShortId(const QString &sid) {
  return sid.size() <= 16 && sid.size() % 2 == 0 &&
         std::all_of(sid.begin(), sid.end(), [](QChar c) { return hexValue(c) >= 0; });
}

// No blank, control character, "@" or "/": such a host or user id comes from a damaged link.
bool isPlainToken(const QString &text) {
  return !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c == u'@' || c == u'/';
  });
}

void checkForEngine(const VlessConfig &cfg) {
  if (!isPlainToken(cfg.uuid))
    throw ParseFailure{QStringLiteral("Invalid user id")};
  if (!isPlainToken(cfg.server))
    throw ParseFailure{QStringLiteral("Invalid host")};
  if (cfg.type && !knownTransport(*cfg.type))
    throw ParseFailure{QStringLiteral("Unsupported transport type")};
  if (cfg.flow && !knownFlow(*cfg.flow))
    throw ParseFailure{QStringLiteral("Unsupported flow")};
  if (cfg.fingerprint && !knownFingerprint(*cfg.fingerprint))
    throw ParseFailure{QStringLiteral("Unsupported TLS fingerprint")};
  // The key and short id are read only for REALITY, and REALITY cannot work without the key.
  if (cfg.security == QLatin1String("reality")) {
    if (!cfg.publicKey)
      throw ParseFailure{QStringLiteral("Missing REALITY public key")};
    if (!isRealityPublicKey(*cfg.publicKey))
      throw ParseFailure{QStringLiteral("Invalid REALITY public key")};
    if (cfg.shortId && !isRealityShortId(*cfg.shortId))
      throw ParseFailure{QStringLiteral("Invalid REALITY short id")};
  }
}

} // namespace

std::optional<QString> VlessParser::decodeComponent(const QString &text, bool plusToSpace,
                                                    QString *error) {
  if (!text.contains(u'%') && !(plusToSpace && text.contains(u'+')))
    return text;
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'%') {
      if (i + 2 >= text.size()) {
        if (error)
          *error = QStringLiteral("Truncated percent escape in URI component");
        return std::nullopt;
      }
      const int hi = hexValue(text.at(i + 1));
      const int lo = hexValue(text.at(i + 2));
      if (hi < 0 || lo < 0) {
        if (error)
          *error = QStringLiteral("Invalid percent escape in URI component");
        return std::nullopt;
      }
      bytes.append(char(hi * 16 + lo));
      i += 2;
    } else if (plusToSpace && c == u'+') {
      bytes.append(' ');
    } else {
      // A run of raw characters stands for itself (non-ASCII as its UTF-8 bytes).
      qsizetype end = i;
      while (end < text.size() && text.at(end) != u'%' && !(plusToSpace && text.at(end) == u'+'))
        ++end;
      bytes.append(QStringView(text).mid(i, end - i).toUtf8());
      i = end - 1;
    }
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString out = decoder.decode(bytes);
  if (decoder.hasError()) {
    if (error)
      *error = QStringLiteral("Percent escapes in URI component are not valid UTF-8");
    return std::nullopt;
  }
  return out;
}

std::optional<VlessConfig> VlessParser::parse(const QString &link) {
  static const QString prefix = QStringLiteral("vless://");
  if (!link.startsWith(prefix))
    return std::nullopt;
  try {
    QString rest = link.mid(prefix.size());

    // The fragment is the server's display name and starts at the first "#" (one inside a
    // query value is always escaped), so a name like "NL #1" never lands in a query value. It
    // is decoded only to reject a malformed link.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
      decodeOrThrow(rest.mid(hash + 1), false);
      rest.truncate(hash);
    }

    QMap<QString, QString> query;
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
      query = splitQuery(rest.mid(question + 1));
      rest.truncate(question);
    }

    const qsizetype at = rest.indexOf(u'@');
    if (at < 0)
      return std::nullopt;

    VlessConfig cfg;
    cfg.uuid = rest.left(at);
    const QString hostPart = rest.mid(at + 1);
    QString portText;
    if (hostPart.startsWith(u'[')) {
      const qsizetype close = hostPart.indexOf(u']');
      if (close < 0)
        throw ParseFailure{QStringLiteral("Missing \"]\" after IPv6 host")};
      if (close + 2 > hostPart.size())
        throw ParseFailure{QStringLiteral("Missing port after IPv6 host")};
      cfg.server = hostPart.mid(1, close - 1);
      // The character after "]" is skipped unread (":" in a well-formed link).
      portText = hostPart.mid(close + 2);
    } else {
      const qsizetype colon = hostPart.lastIndexOf(u':');
      if (colon < 0)
        throw ParseFailure{QStringLiteral("Missing \":\" before the port")};
      cfg.server = hostPart.left(colon);
      portText = hostPart.mid(colon + 1);
    }
    cfg.port = parsePort(portText);
    // sing-box refuses these, so they are no links at all.
    if (cfg.server.isEmpty())
      throw ParseFailure{QStringLiteral("Empty host")};
    if (cfg.port < 1 || cfg.port > 65535)
      throw ParseFailure{QStringLiteral("Port out of range")};

    cfg.security = lookup(query, "security");
    cfg.type = lookup(query, "type");
    cfg.flow = lookup(query, "flow");
    cfg.fingerprint = lookup(query, "fp");
    cfg.publicKey = lookup(query, "pbk");
    cfg.shortId = lookup(query, "sid");
    cfg.sni = lookup(query, "sni");
    checkForEngine(cfg);
    return cfg;
  } catch (const ParseFailure &failure) {
    // The message names the failing part only; the link itself never reaches a log.
    qCInfo(lcVpn).noquote() << QStringLiteral("VlessParser error: ") + failure.message;
    return std::nullopt;
  }
}

} // namespace lirano
