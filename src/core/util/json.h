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

// Deepest nesting of arrays and objects accepted from outside (answers, stored values, files).
// Every walk over a parsed value (copies, dumps, masking) recurses once per level, so a bound
// here bounds them all; real answers nest a handful of levels.
inline constexpr int kMaxJsonDepth = 64;

// True when the text nests arrays and objects deeper than `limit` (strings are skipped, so a
// bracket inside one does not count). Linear, without recursion.
template <typename It> bool jsonNestsDeeperThan(It begin, It end, int limit = kMaxJsonDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (It it = begin; it != end; ++it) {
    const auto c = static_cast<char>(*it);
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit)
        return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
inline bool jsonNestsTooDeep(const QByteArray &bytes) {
  return jsonNestsDeeperThan(bytes.begin(), bytes.end());
}

// Parses JSON text; nullopt when it does not parse or nests deeper than kMaxJsonDepth.
inline std::optional<Json> parseJson(const QByteArray &bytes) {
  if (jsonNestsTooDeep(bytes))
    return std::nullopt;
  auto j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (j.is_discarded())
    return std::nullopt;
  return j;
}
inline std::optional<Json> parseJson(const QString &text) {
  return parseJson(text.toUtf8());
}

inline QString dumpJson(const Json &j, int indent = -1) {
  return fromStd(j.dump(indent));
}

inline bool isStringArray(const Json &j) {
  if (!j.is_array())
    return false;
  for (const auto &item : j)
    if (!item.is_string())
      return false;
  return true;
}

} // namespace lirano
