#pragma once

#include <QString>

#include <optional>

namespace lirano {

// A parsed VLESS share link. Query-derived fields are absent when their key is; defaults belong
// to the configuration builder, not to the parser.
struct VlessConfig {
  QString uuid;
  QString server;
  int port = 0;
  std::optional<QString> security;
  std::optional<QString> type;
  std::optional<QString> flow;
  std::optional<QString> fingerprint;
  std::optional<QString> publicKey;
  std::optional<QString> shortId;
  std::optional<QString> sni;

  bool operator==(const VlessConfig &) const = default;
};

class VlessParser {
public:
  // Never throws: an unreadable link gives nullopt. Malformed escapes and ports, and values
  // sing-box 1.13 would refuse (transport, flow, fingerprint, REALITY key and short id, a user
  // id or host with blanks, control characters, "@" or "/"), write one "VlessParser error: ..."
  // console line; a missing prefix or "@" is silent.
  static std::optional<VlessConfig> parse(const QString &link);

  // URL query-component decoding ("+" is a space, %XX are UTF-8 bytes); nullopt and `error`
  // set on a malformed escape or invalid UTF-8.
  static std::optional<QString> decodeComponent(const QString &text, bool plusToSpace,
                                                QString *error = nullptr);
};

} // namespace lirano
