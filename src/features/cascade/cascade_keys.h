#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lirano {

// One relay of a cascade exit country, reached with its own VLESS link. The link is a secret:
// never log it.
struct CascadeRelay {
  QString relayId;       // "relay_id"
  QString relayIp;       // "relay_ip"
  int port = 0;          // "port"; a fractional number is truncated
  QString connectionKey; // "connection_key"

  static CascadeRelay fromJson(const Json &json);
  Json toJson() const;
  bool operator==(const CascadeRelay &) const = default;
};

struct CascadeCountry {
  QString country; // country code; also the stored cascade country choice
  QString label;   // the code when the server gives none
  QString emoji;   // empty when the server gives none
  QList<CascadeRelay> relays;

  static CascadeCountry fromJson(const Json &json);
  Json toJson() const;
  bool operator==(const CascadeCountry &) const = default;
};

// The cascade key set of this computer. Reading fails (DecodeError) when a required member is
// missing or of the wrong type.
struct CascadeKeys {
  QString deviceId;
  QList<CascadeCountry> countries;
  QDateTime fetchedAt; // "fetched_at"; the time of reading when the server gives none

  static CascadeKeys fromJson(const Json &json, const QDateTime &readTime);
  // The cache form, members in this order: device_id, countries, fetched_at (ISO-8601, local).
  Json toJson() const;

  // The country with this code; else the first one ("auto" and unknown codes); none when empty.
  std::optional<CascadeCountry> findCountry(const QString &code) const;

  bool operator==(const CascadeKeys &) const = default;
};

} // namespace lirano
