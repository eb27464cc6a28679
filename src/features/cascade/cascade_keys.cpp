/*
 * Converts the cascade keys between JSON and a tree of device, countries and relays. Each level
 * decodes its own fields and passes its list to the next; toJson writes the same field names, so
 * its output has the shape fromJson reads. A missing list is an error.
 */
#include "features/cascade/cascade_keys.h"

#include "core/models/json_decode.h"

#include <cmath>
#include <limits>

namespace lirano {

using namespace wire;

CascadeRelay CascadeRelay::fromJson(const Json &json) {
  requireObject(json, "реле каскада");
  CascadeRelay r;
  r.relayId = reqString(json, "relay_id");
  r.relayIp = reqString(json, "relay_ip");
  // The fraction is cut off, so 443.9 becomes 443. The range is tested while the value is still a
  // double, because converting one that int cannot hold is undefined.
  const double port = std::trunc(reqNumber(json, "port"));
  if (!std::isfinite(port) || port < std::numeric_limits<int>::min() ||
      port > std::numeric_limits<int>::max())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: port вне диапазона"));
  r.port = int(port);
  r.connectionKey = reqString(json, "connection_key");
  return r;
}

Json CascadeRelay::toJson() const {
  Json j = Json::object();
  j["relay_id"] = toStd(relayId);
  j["relay_ip"] = toStd(relayIp);
  j["port"] = port;
  j["connection_key"] = toStd(connectionKey);
  return j;
}

CascadeCountry CascadeCountry::fromJson(const Json &json) {
  requireObject(json, "страна каскада");
  CascadeCountry c;
  c.country = reqString(json, "country");
  // Without a label the country code is shown; toJson then writes that code as the label.
  c.label = optString(json, "label").value_or(c.country);
  c.emoji = optString(json, "emoji").value_or(QString());
  const Json *relays = optArray(json, "relays");
  if (!relays)
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: нет поля relays"));
  c.relays = decodeList(*relays, CascadeRelay::fromJson, "relays");
  return c;
}

Json CascadeCountry::toJson() const {
  Json j = Json::object();
  j["country"] = toStd(country);
  j["label"] = toStd(label);
  j["emoji"] = toStd(emoji);
  Json list = Json::array();
  for (const auto &r : relays)
    list.push_back(r.toJson());
  j["relays"] = std::move(list);
  return j;
}

CascadeKeys CascadeKeys::fromJson(const Json &json, const QDateTime &readTime) {
  requireObject(json, "ключи каскада");
  CascadeKeys k;
  k.deviceId = reqString(json, "device_id");
  const Json *countries = optArray(json, "countries");
  if (!countries)
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: нет поля countries"));
  k.countries = decodeList(*countries, CascadeCountry::fromJson, "countries");
  // The given read time stands in when the JSON has no time of its own.
  k.fetchedAt = optTime(json, "fetched_at").value_or(readTime);
  return k;
}

Json CascadeKeys::toJson() const {
  Json j = Json::object();
  j["device_id"] = toStd(deviceId);
  Json list = Json::array();
  for (const auto &c : countries)
    list.push_back(c.toJson());
  j["countries"] = std::move(list);
  // Qt writes local time in this format without a UTC offset.
  j["fetched_at"] = toStd(fetchedAt.toLocalTime().toString(Qt::ISODateWithMs));
  return j;
}

// An unknown code falls back to the first country: with DE and NL, asking for FR gives DE. Only an
// empty list gives nothing.
std::optional<CascadeCountry> CascadeKeys::findCountry(const QString &code) const {
  for (const auto &c : countries)
    if (c.country == code)
      return c;
  if (countries.isEmpty())
    return std::nullopt;
  return countries.front();
}

} // namespace lirano
