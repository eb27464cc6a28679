#pragma once

// Checks a sing-box configuration the way sing-box 1.13 decodes and starts it, driven by the
// accepted-fields description (data/sing-box-1.13-accepted-fields.json, built into the
// program): unknown keys of strict objects, wrong JSON types, enum values, formats, removed and
// deprecated fields, and the start-up checks a real engine makes before "started".

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace lirano::fake {

struct ValidationResult {
  bool ok = true;
  // "decode config at ..." (a decoding error) or "start service: ..." (a start-up check).
  std::string error;
};

class ConfigValidator {
public:
  // `fields` is the parsed accepted-fields document; `env` reads environment variables
  // (ENABLE_DEPRECATED_*).
  ConfigValidator(const nlohmann::json &fields,
                  std::function<std::string(const std::string &)> env);

  ValidationResult validate(const nlohmann::json &config, const std::string &configPath) const;

  // sing-box accepts // and /* */ comments in configuration files.
  static std::string stripComments(const std::string &text);

  // The built-in accepted-fields description, read once; throws when the build lacks it.
  static const nlohmann::json &acceptedFields();

  // A validator with the built-in description and no ENABLE_DEPRECATED_* variables set.
  static const ConfigValidator &builtIn();

private:
  const nlohmann::json &m_kinds;
  std::function<std::string(const std::string &)> m_env;
};

} // namespace lirano::fake
