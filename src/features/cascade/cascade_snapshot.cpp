/*
 * Flattens the cascade state into plain values for QML, giving each country's number of relays in
 * place of the relays themselves.
 */
#include "features/cascade/cascade_snapshot.h"

#include <QVariantMap>

namespace lirano {

CascadeSnapshot CascadeSnapshot::of(const CascadeState &state) {
  CascadeSnapshot s;
  if (state.keys) {
    // A key set without countries counts as no keys, though its fetchedAt is still passed on.
    s.hasKeys = !state.keys->countries.isEmpty();
    s.fetchedAt = state.keys->fetchedAt;
    for (const auto &c : state.keys->countries)
      s.countries.append(QVariantMap{{QStringLiteral("country"), c.country},
                                     {QStringLiteral("label"), c.label},
                                     {QStringLiteral("emoji"), c.emoji},
                                     {QStringLiteral("relayCount"), int(c.relays.size())}});
  }
  s.isLoading = state.isLoading;
  s.error = state.error.value_or(QString());
  s.hasError = state.error.has_value();
  return s;
}

} // namespace lirano
