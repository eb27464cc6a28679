/*
 * Checks a sing-box configuration against a JSON description of its fields and reports the first
 * failure as text. Walker goes down the configuration and the description together: kind picks a
 * handler by the shape of the description, fields matches keys, and value checks one value and
 * calls kind again for nested objects. Structural faults are thrown as DecodeError and end the
 * walk, while faults found at service start are noted through startError and the walk goes on.
 * startupChecks then follows references between sections, such as tags. A decode failure therefore
 * wins over a start failure noted earlier.
 */
#include "config_validator.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace lirano::fake {

namespace {

using json = nlohmann::json;

// Not derived from std::exception, so it needs its own catch clause in validate, which also puts
// the "decode config at" prefix before the message.
struct DecodeError {
  std::string message;
};

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The empty base is the root, so a top-level key gets no leading dot. Together with indexPath this
// builds paths like dns.servers[0].type.
std::string joinPath(const std::string &base, const std::string &key) {
  return base.empty() ? key : base + "." + key;
}

std::string indexPath(const std::string &base, size_t i) {
  return base + "[" + std::to_string(i) + "]";
}

std::string jsonKind(const json &v) {
  if (v.is_string())
    return "string";
  if (v.is_boolean())
    return "bool";
  // Must come before the is_number test, which is true for floats too. A float shows its value, so
  // 1.5 becomes "number 1.5", while an integer is just "number".
  if (v.is_number_float())
    return "number " + v.dump();
  if (v.is_number())
    return "number";
  if (v.is_array())
    return "array";
  if (v.is_object())
    return "object";
  return "null";
}

// For true at path a.b where a string is wanted, the message is "a.b: json: cannot unmarshal bool
// into Go value of type string". It does not return, so callers may read the value as the wanted
// type right after their check.
[[noreturn]] void typeError(const std::string &path, const json &v, const std::string &want) {
  throw DecodeError{path + ": json: cannot unmarshal " + jsonKind(v) + " into Go value of type " +
                    want};
}

// Tells whether a value equals the empty value of its type. status relies on this to let a removed
// or deprecated field pass when it is false, 0, "" or an empty container.
bool isZero(const json &v) {
  if (v.is_null())
    return true;
  if (v.is_boolean())
    return !v.get<bool>();
  if (v.is_number())
    return v.get<double>() == 0;
  if (v.is_string())
    return v.get<std::string>().empty();
  if (v.is_array() || v.is_object())
    return v.empty();
  return false;
}

// Parses the text as an address literal without any name lookup, so a host name gives false.
bool isIp(const std::string &s) {
  QHostAddress a;
  return a.setAddress(QString::fromStdString(s));
}

bool isCidr(const std::string &s) {
  const auto slash = s.find('/');
  if (slash == std::string::npos || !isIp(s.substr(0, slash)))
    return false;
  bool ok = false;
  const int bits = QString::fromStdString(s.substr(slash + 1)).toInt(&ok);
  const bool v6 = s.find(':') != std::string::npos;
  return ok && bits >= 0 && bits <= (v6 ? 128 : 32);
}

// One or more number and unit pairs with an optional sign: "1h30m" and ".5s" pass, "10" fails
// because it has no unit. A bare "0" is the one form allowed without a unit.
bool isDuration(const std::string &s) {
  static const QRegularExpression re(
      QStringLiteral("^[-+]?(?:(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:ns|us|µs|μs|ms|s|m|h|d))+$"));
  return s == "0" || re.match(QString::fromStdString(s)).hasMatch();
}

bool inList(const json &list, const std::string &value, bool caseInsensitive) {
  // Lets callers pass a null json for a list the description does not have; nothing is then found
  // in it.
  if (!list.is_array())
    return false;
  for (const auto &item : list) {
    if (!item.is_string())
      continue;
    const auto s = item.get<std::string>();
    if (s == value || (caseInsensitive && lower(s) == lower(value)))
      return true;
  }
  return false;
}

// Fills the first <type> and the first <action> in a message template with the same word, since
// typed passes a type and rule passes an action. The 6 and 8 are the lengths of the placeholders.
std::string replaceType(std::string text, const std::string &type) {
  const auto pos = text.find("<type>");
  if (pos != std::string::npos)
    text.replace(pos, 6, type);
  const auto act = text.find("<action>");
  if (act != std::string::npos)
    text.replace(act, 8, type);
  return text;
}

// The fields of a kind, with the field sets it includes.
json fieldSet(const json &kinds, const json &spec) {
  // Later updates overwrite earlier ones, so a field of the kind itself beats an included one, and
  // an included one beats a common one. An include that names no known kind makes at() throw a
  // json exception.
  json out = json::object();
  if (spec.contains("common_fields"))
    out.update(spec["common_fields"]);
  if (spec.contains("includes")) {
    for (const auto &inc : spec["includes"])
      out.update(kinds.at(inc.get<std::string>()).at("fields"));
  }
  if (spec.contains("fields") && spec["fields"].is_object())
    out.update(spec["fields"]);
  return out;
}

// Inbound types that real builds accept but the description leaves undescribed.
const std::set<std::string> kOtherInbounds{
    "direct",   "mixed",     "socks", "http",      "shadowsocks", "vmess",  "trojan",   "naive",
    "hysteria", "shadowtls", "tuic",  "hysteria2", "vless",       "anytls", "redirect", "tproxy"};

// Serves a single validation: the recorded start error is never reset. It holds references to the
// description and the environment lookup, so both must outlive it.
class Walker {
public:
  Walker(const json &kinds, const std::function<std::string(const std::string &)> &env)
      : m_kinds(kinds), m_env(env) {}

  // Unset means that no start failure has been noted. Decode failures never get here, since they
  // are thrown.
  std::optional<std::string> firstStartError;

  // Entry point for the root and for each nested reference. The two kinds with rules of their own
  // are picked by name before the shape of the description is looked at; what is left is a plain
  // struct, strict about unknown keys unless the description says otherwise. A name missing from
  // the description makes at() throw.
  void kind(const json &v, const std::string &name, const std::string &path) {
    const json &k = m_kinds.at(name);
    if (name == "domain_resolver")
      return domainResolver(v, path);
    if (name == "v2ray_transport")
      return transport(v, k, path);
    if (k.contains("default_rule"))
      return rule(v, k, name, path);
    if (k.contains("by_type"))
      return typed(v, k, name, path);
    fields(v, fieldSet(m_kinds, k), k.value("strict", true), path, name);
  }

  void startError(const std::string &message) {
    // Keeps the first message, so the order in which checks run decides what the user sees. The
    // walk continues because a decode error further on must still be able to take precedence.
    if (!firstStartError)
      firstStartError = message;
  }

private:
  void requireObject(const json &v, const std::string &path) {
    if (!v.is_object())
      typeError(path, v, "object");
  }

  void fields(const json &obj, const json &specs, bool strict, const std::string &path,
              const std::string &kindName) {
    requireObject(obj, path);
    // Struct keys match case-insensitively, as Go's decoder folds them.
    std::map<std::string, std::pair<std::string, const json *>> index;
    // Maps the folded name to the described spelling and its spec. The pointers refer into specs,
    // which stays unchanged for the whole loop.
    for (auto it = specs.begin(); it != specs.end(); ++it)
      index.emplace(lower(it.key()), std::make_pair(it.key(), &it.value()));
    // nlohmann::json keeps object keys sorted, so with several bad keys the one reported is the
    // first in key order, not in file order.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      const auto found = index.find(lower(it.key()));
      if (found == index.end()) {
        if (strict)
          throw DecodeError{(path.empty() ? "" : path + ": ") + "json: unknown field \"" +
                            it.key() + "\""};
        continue;
      }
      // The path uses the spelling in the configuration, but the field name passed on is the
      // described one. A key written "Domain_Suffix" is thus still recognised by the comparison
      // with "domain_suffix".
      value(it.value(), *found->second.second, joinPath(path, it.key()), found->second.first,
            kindName);
    }
  }

  // Checks one string against the allowed values, then the format, then a few rules tied to field
  // names. item is true for types that take a single value or a list, and selects item_enum in
  // place of enum; a lone value of such a type counts as an item too.
  void checkItemString(const std::string &s, const json &spec, const std::string &path,
                       const std::string &field, const std::string &kindName, bool item) {
    const json *enumList = item ? (spec.contains("item_enum") ? &spec["item_enum"] : nullptr)
                                : (spec.contains("enum") ? &spec["enum"] : nullptr);
    if (enumList) {
      const bool folded = field == "curve_preferences";
      // also_accepted holds further values that pass though they are not in the main list, and is
      // compared with case even where the main list is folded.
      if (!inList(*enumList, s, folded) && !inList(spec.value("also_accepted", json()), s, false))
        throw DecodeError{path + ": unknown " + field + ": " + s};
    }
    // A malformed value inside a rule is noted as a start failure, while the same fault elsewhere
    // is thrown as a decode failure. This choice decides the prefix validate puts on the message.
    const bool inRule = kindName == "route_rule" || kindName == "dns_rule";
    const std::string format = spec.value("format", "");
    bool formatOk = true;
    if (format == "duration")
      formatOk = isDuration(s);
    else if (format == "cidr")
      formatOk = isCidr(s);
    else if (format == "cidr-or-ip")
      formatOk = isCidr(s) || isIp(s);
    else if (format == "ip")
      formatOk = isIp(s);
    if (!formatOk) {
      const std::string message = path + ": invalid " + format + ": \"" + s + "\"";
      if (inRule)
        startError("initialize rule: " + message);
      else
        throw DecodeError{message};
    }
    if (inRule && (field == "domain" || field == "domain_suffix") && s.empty())
      startError("initialize rule: " + path + ": empty " + field + " item");
    if (field == "domain_regex" && !QRegularExpression(QString::fromStdString(s)).isValid())
      startError("initialize rule: " + path + ": invalid domain_regex: " + s);
  }

  void checkInt(const json &v, const json &spec, const std::string &path, bool item) {
    // True for signed and unsigned integers but not for 1.0, which is stored as a float and
    // refused even though it has no fraction.
    if (!v.is_number_integer())
      typeError(path, v, "int");
    const json *range = item ? (spec.contains("item_range") ? &spec["item_range"] : nullptr)
                             : (spec.contains("range") ? &spec["range"] : nullptr);
    // Both ends are allowed. With a range of [0, 65535], 65535 passes and 70000 is thrown as a
    // decode error.
    if (range && range->is_array() && range->size() == 2) {
      const auto n = v.get<long long>();
      if (n < (*range)[0].get<long long>() || n > (*range)[1].get<long long>())
        throw DecodeError{path + ": json: cannot unmarshal number " + v.dump() +
                          " into Go value of type uint16"};
    }
    // A number outside the list is a start failure, unlike one outside the range. With [4, 6], 5
    // is noted and the walk goes on.
    if (!item && spec.contains("enum") && spec["enum"].is_array()) {
      const auto n = v.get<long long>();
      bool ok = n == 0; // 0 means "any"
      for (const auto &e : spec["enum"])
        ok = ok || (e.is_number_integer() && e.get<long long>() == n);
      if (!ok)
        startError("initialize rule: " + path + ": invalid ip version: " + v.dump());
    }
  }

  // Tests the value against the type named in its spec, then its status. A type name that matches
  // no branch, or none at all, leaves the value unchecked apart from the status.
  void value(const json &v, const json &spec, const std::string &path, const std::string &field,
             const std::string &kindName) {
    // Returning here also skips the status check, so a deprecated field set to null is not
    // reported.
    if (v.is_null())
      return; // leaves the default, as Go does
    const std::string type = spec.value("type", "");
    if (type == "string") {
      if (!v.is_string())
        typeError(path, v, "string");
      checkItemString(v.get<std::string>(), spec, path, field, kindName, false);
    } else if (type == "bool") {
      if (!v.is_boolean())
        typeError(path, v, "bool");
    } else if (type == "int") {
      checkInt(v, spec, path, false);
    } else if (type == "int-or-string") {
      if (v.is_string()) {
        if (spec.contains("enum") && !inList(spec["enum"], v.get<std::string>(), false) &&
            !inList(spec.value("also_accepted", json()), v.get<std::string>(), false))
          throw DecodeError{path + ": unknown " + field + ": " + v.get<std::string>()};
      } else if (!v.is_number_integer()) {
        typeError(path, v, "int");
      }
    } else if (type == "string-or-list" || type == "int-or-list" ||
               type == "int-or-string-or-list") {
      // Checks one element, whether it stands alone or in a list. A lone value is reported under
      // the plain path; in [80, "x"] for an int-or-list field p, the fault is reported at p[1].
      const auto one = [&](const json &item, const std::string &p) {
        if (type == "string-or-list") {
          if (!item.is_string())
            typeError(p, item, "string");
          checkItemString(item.get<std::string>(), spec, p, field, kindName, true);
        } else if (type == "int-or-list") {
          checkInt(item, spec, p, true);
        } else if (!item.is_string() && !item.is_number_integer()) {
          typeError(p, item, "int");
        }
      };
      if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i)
          one(v[i], indexPath(path, i));
      } else {
        one(v, path);
      }
    } else if (type == "string-or-object") {
      // The object form is walked through its reference. A string, or an object whose spec names
      // no reference, is accepted without looking further.
      if (v.is_object() && spec.contains("ref"))
        kind(v, spec["ref"].get<std::string>(), path);
      else if (!v.is_string() && !v.is_object())
        typeError(path, v, "string");
    } else if (type == "list") {
      if (!v.is_array())
        typeError(path, v, "[]");
      if (spec.contains("item_ref")) {
        for (size_t i = 0; i < v.size(); ++i)
          kind(v[i], spec["item_ref"].get<std::string>(), indexPath(path, i));
      }
    } else if (type == "object") {
      requireObject(v, path);
      if (spec.contains("ref")) {
        kind(v, spec["ref"].get<std::string>(), path);
      } else if (spec.contains("fields") && spec["fields"].is_array()) {
        // Here the description lists bare names without types, so the keys are checked, ignoring
        // case, but their values are not.
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (!inList(spec["fields"], it.key(), true))
            throw DecodeError{path + ": json: unknown field \"" + it.key() + "\""};
        }
      }
    }
    // Comes after the type checks, so a removed field with a value of the wrong type is reported
    // as a decode failure.
    status(v, spec, path, field);
  }

  void status(const json &v, const json &spec, const std::string &path, const std::string &field) {
    // Applies to fields that are set to something other than an empty value; a spec without a
    // status has nothing to enforce.
    const std::string status = spec.value("status", "");
    if (status.empty() || isZero(v))
      return;
    if (status == "removed_error") {
      startError(path + ": `" + field + "` is removed in sing-box " +
                 (field.find("geo") == 0 ? "1.12.0" : "1.13.0"));
    } else if (status == "deprecated_fatal") {
      const std::string env = spec.value("env", "");
      // The variable must be exactly "true"; "1" or "TRUE" does not lift the failure.
      if (m_env(env) != "true")
        startError(path + ": `" + field +
                   "` is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0; "
                   "to continue using this feature, set environment variable " +
                   env + "=true");
    }
  }

  void domainResolver(const json &v, const std::string &path) {
    // The short form is the server's tag itself. Whether that tag exists is left to startupChecks
    // for the places it looks at.
    if (v.is_string())
      return;
    const json &k = m_kinds.at("domain_resolver");
    // Not strict: unknown keys pass, while known ones are still checked for type.
    fields(v, k.at("fields"), false, path, "domain_resolver");
    const auto server = v.find("server");
    if (server == v.end() || !server->is_string() || server->get<std::string>().empty())
      startError(path + ": empty domain_resolver.server");
  }

  void transport(const json &v, const json &k, const std::string &path) {
    requireObject(v, path);
    const std::string type =
        v.contains("type") && v["type"].is_string() ? v["type"].get<std::string>() : "";
    // A missing type is looked up as the empty string, so it passes only if the description lists
    // that.
    if (!inList(k.at("type_enum"), type, false))
      throw DecodeError{path + ": unknown transport type: " + type};
    // Starts from "type" alone and adds the fields of the chosen transport, so a key that belongs
    // to another transport is refused as unknown. A transport described without fields accepts
    // just "type".
    json specs = json{{"type", json{{"type", "string"}}}};
    if (k.at("by_type").contains(type) && k["by_type"][type].contains("fields"))
      specs.update(k["by_type"][type]["fields"]);
    fields(v, specs, true, path, "v2ray_transport");
  }

  // Handles kinds whose fields depend on their type. The cases are tried in order: old DNS
  // servers, types listed as errors, described types, and last the types that are known by name
  // alone.
  void typed(const json &v, const json &k, const std::string &name, const std::string &path) {
    requireObject(v, path);
    if (v.contains("type") && !v["type"].is_null() && !v["type"].is_string())
      typeError(joinPath(path, "type"), v["type"], "string");
    // The first lookup returns plain json and cannot fail on a null type; the string is read only
    // once it is known to be one. An explicit null therefore counts as no type.
    const std::string type = v.value("type", json("")).is_string() ? v.value("type", "") : "";
    // A DNS server without a type uses the old address-based form. Its fields are checked first,
    // so an unknown key is reported as a decode failure even when the environment variable permits
    // the form.
    if (name == "dns_server" && (type.empty() || type == "legacy")) {
      const json legacy =
          json{{"type", {{"type", "string"}}},
               {"tag", {{"type", "string"}}},
               {"address", {{"type", "string"}}},
               {"address_resolver", {{"type", "string"}}},
               {"address_strategy", {{"type", "string"}}},
               {"address_fallback_delay", {{"type", "string"}, {"format", "duration"}}},
               {"strategy", {{"type", "string"}}},
               {"detour", {{"type", "string"}}},
               {"client_subnet", {{"type", "string"}}}};
      fields(v, legacy, true, path, name);
      if (m_env("ENABLE_DEPRECATED_LEGACY_DNS_SERVERS") != "true")
        startError(path + ": legacy DNS server format is deprecated in sing-box 1.12.0 and will "
                          "be removed in sing-box 1.14.0; to continue using this feature, set "
                          "environment variable ENABLE_DEPRECATED_LEGACY_DNS_SERVERS=true");
      return;
    }
    if (k.contains("error_types") && k["error_types"].contains(type)) {
      const std::string message = path + ": " + k["error_types"][type].get<std::string>();
      // The "dns" type fails while decoding; the other listed types fail at start, and their
      // fields are not examined.
      if (type == "dns")
        throw DecodeError{message};
      startError(message);
      return;
    }
    if (k.at("by_type").contains(type)) {
      const json &byType = k["by_type"][type];
      json specs = fieldSet(m_kinds, byType);
      // Adding the common fields last gives them priority over a field of the same name in the
      // type.
      specs.update(k.at("common_fields"));
      fields(v, specs, byType.value("strict", true), path, name);
      return;
    }
    // A type found here is accepted as it stands, with none of its fields checked, because there
    // is no description to check them against.
    const bool knownElsewhere = inList(k.value("valid_types_default_build", json()), type, false) ||
                                (name == "inbound" && kOtherInbounds.count(type));
    if (!knownElsewhere)
      throw DecodeError{path + ": " +
                        replaceType(k.value("unknown_type_error", "unknown type: <type>"), type)};
  }

  // Checks a route or DNS rule. The accepted keys come from the rule's shape, logical or default,
  // plus the fields of its action, so the action must be settled before the keys can be judged.
  void rule(const json &v, const json &k, const std::string &name, const std::string &path) {
    requireObject(v, path);
    const std::string type =
        v.contains("type") && v["type"].is_string() ? v["type"].get<std::string>() : "";
    if (!inList(k.at("type_enum"), type, false))
      throw DecodeError{path + ": unknown rule type: " + type};
    // A missing, null or empty action means the default one.
    std::string action = k.value("action_default", "route");
    if (v.contains("action") && !v["action"].is_null()) {
      if (!v["action"].is_string())
        typeError(joinPath(path, "action"), v["action"], "string");
      if (!v["action"].get<std::string>().empty())
        action = v["action"].get<std::string>();
    }
    if (!inList(k.at("action_enum"), action, false))
      throw DecodeError{
          path + ": " +
          replaceType(k.value("unknown_action_error", "unknown action: <action>"), action)};

    // A copy, because the type, the action and the action's own fields are added to it below.
    json specs = type == "logical" ? k.at("logical_fields") : k.at("default_rule").at("fields");
    specs["type"] = json{{"type", "string"}};
    specs["action"] = json{{"type", "string"}};
    bool strict = type == "logical" || k.at("default_rule").value("strict", true);
    if (k.at("actions").contains(action)) {
      const json &a = k["actions"][action];
      if (a.contains("fields"))
        specs.update(a["fields"]);
      // Unknown keys are refused only if both the rule shape and the action are strict; one
      // lenient side is enough to let them pass.
      strict = strict && a.value("strict", true);
    } else {
      strict = false; // an action the description leaves open
    }
    fields(v, specs, strict, path, name);

    // Runs on the settled action, so a DNS rule that names no action is held to this too when the
    // default is "route".
    if (name == "dns_rule" && action == "route") {
      const auto server = v.find("server");
      if (server == v.end() || !server->is_string() || server->get<std::string>().empty())
        startError("initialize DNS rule: " + path + ": missing server field");
    }
    // Method and flag are each valid alone; it is the pair "drop" and no_drop: true that fails.
    if (action == "reject" && v.value("method", json("")) == "drop" && v.value("no_drop", false))
      startError("initialize rule: " + path + ": no_drop is not available with method drop");
  }

  // Borrowed from the ConfigValidator, which builds a Walker inside validate.
  const json &m_kinds;
  const std::function<std::string(const std::string &)> &m_env;
};

// Anything without a string tag gives the empty string, which the callers take as untagged.
std::string tagOf(const json &item) {
  return item.is_object() && item.contains("tag") && item["tag"].is_string()
             ? item["tag"].get<std::string>()
             : std::string();
}

// Accepts unpadded base64url that decodes to exactly 32 bytes, which takes 43 characters. The
// padded form has 44 and is turned away by the '=' test. The abort flag is needed because decoding
// would otherwise skip illegal characters instead of reporting them.
bool isBase64Url32(const std::string &s) {
  if (s.find('=') != std::string::npos)
    return false;
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(s),
                                                      QByteArray::Base64UrlEncoding |
                                                          QByteArray::AbortOnBase64DecodingErrors);
  return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok &&
         decoded.decoded.size() == 32;
}

// Up to 8 bytes written as hex pairs: "01ab" passes, "abc" fails for its odd length. The empty
// string passes.
bool isHexUpTo16(const std::string &s) {
  static const QRegularExpression re(QStringLiteral("^[0-9a-fA-F]*$"));
  return s.size() <= 16 && s.size() % 2 == 0 && re.match(QString::fromStdString(s)).hasMatch();
}

// Reads the tag from either form of a resolver, plain string or object with a server. Empty means
// that no tag is given.
std::string resolverTag(const json &resolver) {
  if (resolver.is_string())
    return resolver.get<std::string>();
  if (resolver.is_object() && resolver.contains("server") && resolver["server"].is_string())
    return resolver["server"].get<std::string>();
  return {};
}

// What box.New checks before anything starts.
void startupChecks(const json &config, Walker &w,
                   const std::function<std::string(const std::string &)> &env) {
  // The tag sets are filled before references are looked up, so an entry may refer to one that
  // comes later in its list. Since startError keeps the first message, the order of the blocks
  // below is also the order of precedence between failures.
  std::set<std::string> outboundTags, inboundTags, dnsTags;
  const json outbounds = config.value("outbounds", json::array());
  const json inbounds = config.value("inbounds", json::array());
  const json dns = config.value("dns", json::object());
  const json route = config.value("route", json::object());
  const json servers = dns.is_object() ? dns.value("servers", json::array()) : json::array();

  // Untagged entries are left out of the comparison, so there can be several of them.
  for (size_t i = 0; i < inbounds.size(); ++i) {
    const auto tag = tagOf(inbounds[i]);
    if (!tag.empty() && !inboundTags.insert(tag).second)
      w.startError("duplicate inbound tag: " + tag);
  }
  for (size_t i = 0; i < outbounds.size(); ++i) {
    const auto tag = tagOf(outbounds[i]);
    if (!tag.empty() && !outboundTags.insert(tag).second)
      w.startError("duplicate outbound/endpoint tag: " + tag);
  }
  for (size_t i = 0; i < servers.size(); ++i) {
    const auto tag = tagOf(servers[i]);
    // An untagged DNS server is known by its position: the second one in the list can be referred
    // to as "1".
    dnsTags.insert(tag.empty() ? std::to_string(i) : tag);
  }

  if (route.is_object()) {
    // Asking for json rather than a string avoids an exception when the value has another type;
    // is_string then decides whether it is used. The same pattern recurs below.
    const auto final = route.value("final", json(""));
    if (final.is_string() && !final.get<std::string>().empty() &&
        !outboundTags.count(final.get<std::string>()))
      w.startError("default outbound not found: " + final.get<std::string>());
    if (route.contains("default_domain_resolver")) {
      const auto tag = resolverTag(route["default_domain_resolver"]);
      if (!tag.empty() && !dnsTags.count(tag))
        w.startError("default domain resolver not found: " + tag);
    }
  }
  if (dns.is_object()) {
    const auto final = dns.value("final", json(""));
    if (final.is_string() && !final.get<std::string>().empty() &&
        !dnsTags.count(final.get<std::string>()))
      w.startError("default DNS server not found: " + final.get<std::string>());
  }

  for (size_t i = 0; i < servers.size(); ++i) {
    const json &s = servers[i];
    if (!s.is_object())
      continue;
    const std::string path = indexPath("dns.servers", i);
    const auto detour = s.value("detour", json(""));
    const bool hasDetour = detour.is_string() && !detour.get<std::string>().empty();
    if (hasDetour && !outboundTags.count(detour.get<std::string>()))
      w.startError(path + ": outbound detour not found: " + detour.get<std::string>());
    bool hasResolver = false;
    if (s.contains("domain_resolver")) {
      const auto tag = resolverTag(s["domain_resolver"]);
      // A resolver naming an unknown tag still counts as given, so it is reported as not found and
      // not also as missing.
      hasResolver = !tag.empty();
      if (hasResolver && !dnsTags.count(tag))
        w.startError(std::string(path).append(": domain resolver not found: ").append(tag));
    }
    // A server addressed by name needs some way to resolve that name: a detour or a resolver of
    // its own. A literal IP needs neither.
    const auto server = s.value("server", json(""));
    if (server.is_string() && !server.get<std::string>().empty() &&
        !isIp(server.get<std::string>()) && !hasDetour && !hasResolver)
      w.startError(path + ": missing domain resolver for domain server address");
  }

  const bool defaultResolver = route.is_object() && route.contains("default_domain_resolver");
  for (size_t i = 0; i < outbounds.size(); ++i) {
    const json &o = outbounds[i];
    if (!o.is_object())
      continue;
    const std::string path = indexPath("outbounds", i);
    const std::string type = o.value("type", json("")).is_string() ? o.value("type", "") : "";
    const auto detour = o.value("detour", json(""));
    if (detour.is_string() && !detour.get<std::string>().empty()) {
      // A direct outbound may not have a detour at all, so whether the tag exists is not asked.
      if (type == "direct")
        w.startError(path + ": `detour` is not supported in direct context");
      else if (!outboundTags.count(detour.get<std::string>()))
        w.startError(path + ": outbound detour not found: " + detour.get<std::string>());
    }
    bool ownResolver = false;
    if (o.contains("domain_resolver")) {
      const auto tag = resolverTag(o["domain_resolver"]);
      ownResolver = !tag.empty();
      if (ownResolver && !dnsTags.count(tag))
        w.startError(std::string(path).append(": domain resolver not found: ").append(tag));
    }
    // Reported when a server name has no stated resolver although there are at least two DNS
    // servers to choose from. With one server or none the check is skipped, and a route-wide
    // default, a resolver on the outbound or the environment variable also satisfies it.
    const auto server = o.value("server", json(""));
    if (server.is_string() && !server.get<std::string>().empty() &&
        !isIp(server.get<std::string>()) && servers.size() > 1 && !defaultResolver &&
        !ownResolver && env("ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER") != "true")
      w.startError(path + ": missing `route.default_domain_resolver` or `domain_resolver` in dial "
                          "fields is deprecated in sing-box 1.12.0 and will be removed in "
                          "sing-box 1.14.0; to continue using this feature, set environment "
                          "variable ENABLE_DEPRECATED_MISSING_DOMAIN_RESOLVER=true");
    // What follows in this loop concerns REALITY on vless alone, so checks for other outbounds
    // belong above this line.
    if (type != "vless" || !o.contains("tls") || !o["tls"].is_object())
      continue;
    const json &tls = o["tls"];
    if (tls.contains("reality") && tls["reality"].is_object() &&
        tls["reality"].value("enabled", false)) {
      const json &reality = tls["reality"];
      const bool utls =
          tls.contains("utls") && tls["utls"].is_object() && tls["utls"].value("enabled", false);
      if (!utls)
        w.startError(path + ": uTLS is required by reality client");
      // A missing key reads as the empty string, decodes to 0 bytes and fails. A missing short_id
      // below also reads as empty, but that is a valid value.
      const auto key = reality.value("public_key", json(""));
      if (!key.is_string() || !isBase64Url32(key.get<std::string>()))
        w.startError(path + ": decode public_key: invalid REALITY public key");
      const auto sid = reality.value("short_id", json(""));
      if (!sid.is_string() || !isHexUpTo16(sid.get<std::string>()))
        w.startError(path + ": decode short_id: invalid REALITY short id");
      if (tls.value("disable_sni", false))
        w.startError(path + ": disable_sni is not supported in reality");
    }
  }
}

} // namespace

// A description without "kinds" makes at() throw from the constructor, before there is a validator
// whose validate could catch it.
ConfigValidator::ConfigValidator(const nlohmann::json &fields,
                                 std::function<std::string(const std::string &)> env)
    : m_kinds(fields.at("kinds")), m_env(std::move(env)) {}

// configPath serves only to word the message; the configuration is passed in already parsed.
ValidationResult ConfigValidator::validate(const nlohmann::json &config,
                                           const std::string &configPath) const {
  // A new Walker for each call keeps the start error of one configuration out of the next.
  Walker walker(m_kinds, m_env);
  try {
    walker.kind(config, "root", "");
  } catch (const DecodeError &e) {
    return {false, "decode config at " + configPath + ": " + e.message};
  } catch (const nlohmann::json::exception &e) {
    return {false, "decode config at " + configPath + ": " + e.what()};
  }
  // Reached only if the walk threw nothing, so the described fields it reads have had their types
  // checked.
  startupChecks(config, walker, m_env);
  if (walker.firstStartError)
    return {false, "create service: " + *walker.firstStartError};
  return {};
}

const nlohmann::json &ConfigValidator::acceptedFields() {
  // Loaded and parsed on first use, then shared. If opening or parsing throws, the static stays
  // uninitialised and the next call tries again.
  static const json fields = [] {
    QFile file(QStringLiteral(":/fake-sing-box/sing-box-1.13-accepted-fields.json"));
    if (!file.open(QIODevice::ReadOnly))
      throw std::runtime_error("accepted-fields data missing from the build");
    return json::parse(file.readAll().toStdString());
  }();
  return fields;
}

const ConfigValidator &ConfigValidator::builtIn() {
  // The lookup answers with an empty string for every variable, so this validator treats the
  // deprecated features as not enabled, whatever the process environment holds.
  static const ConfigValidator validator(acceptedFields(),
                                         [](const std::string &) { return std::string(); });
  return validator;
}

std::string ConfigValidator::stripComments(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      // The character after a backslash is copied along with it, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < text.size())
        out += text[++i];
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
      out += c;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      // Stops on the newline, which is written back below, so line numbers after the comment still
      // fit the source. A comment that ends the text without a newline gains one.
      while (i < text.size() && text[i] != '\n')
        ++i;
      out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const auto end = text.find("*/", i + 2);
      // end + 1 is the closing slash, which the loop's own increment then passes. An unterminated
      // comment swallows the rest of the text.
      i = end == std::string::npos ? text.size() : end + 1;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace lirano::fake
