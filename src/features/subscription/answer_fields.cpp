/*
 * Both readers check the type before they convert, so a null, an array or a number where text
 * belongs gives false or nullopt, never a conversion exception.
 */
#include "features/subscription/answer_fields.h"

namespace lirano {

bool isTrue(const Json &object, const char *key) {
  if (!object.is_object())
    return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<QString> textMember(const Json &object, const char *key) {
  if (!object.is_object())
    return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

} // namespace lirano
