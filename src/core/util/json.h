#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace lirano {

// Key order is kept as written or received (the sing-box configuration and several caches have
// a fixed key order).
using Json = nlohmann::ordered_json;

inline std::string toStd(const QString &s) {
  return s.toStdString();
}
inline QString fromStd(const std::string &s) {
  return QString::fromStdString(s);
}

// Parses JSON text; nullopt when it does not parse.
inline std::optional<Json> parseJson(const QString &text) {
  auto j = Json::parse(text.toStdString(), nullptr, false);
  if (j.is_discarded())
    return std::nullopt;
  return j;
}
inline std::optional<Json> parseJson(const QByteArray &bytes) {
  auto j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded())
    return std::nullopt;
  return j;
}

inline QString dumpJson(const Json &j, int indent = -1) {
  return fromStd(j.dump(indent));
}

} // namespace lirano
