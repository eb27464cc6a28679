#include "features/context/home_provider.h"

#include "features/auth/auth_state.h"
#include "features/cascade/cascade_keys_notifier.h"
#include "features/settings/settings_state.h"

namespace lirano {

namespace {

CascadeCountryInfo countryInfo(const CascadeCountry &c) {
  CascadeCountryInfo info;
  info.country = c.country;
  info.label = c.label;
  for (const CascadeRelay &r : c.relays)
    info.relays.append(CascadeRelayInfo{r.relayId, r.relayIp, r.port, r.connectionKey});
  return info;
}

class StoreSource final : public CascadeKeySource {
public:
  explicit StoreSource(CascadeKeysNotifier &store) : m_store(store) {}
  QCoro::Task<> ensureKeys() override { return m_store.ensureKeys(); }
  bool hasCountries() const override {
    return m_store.state().keys && !m_store.state().keys->countries.isEmpty();
  }
  std::optional<CascadeCountryInfo> findCountry(const QString &code) const override {
    if (!m_store.state().keys)
      return std::nullopt;
    const auto found = m_store.state().keys->findCountry(code);
    if (!found)
      return std::nullopt;
    return countryInfo(*found);
  }
  std::optional<QString> error() const override { return m_store.state().error; }

private:
  CascadeKeysNotifier &m_store;
};

} // namespace

std::unique_ptr<CascadeKeySource> cascadeKeySourceOf(CascadeKeysNotifier &store) {
  return std::make_unique<StoreSource>(store);
}

HomeSession homeSessionOf(const AuthState &auth) {
  return HomeSession{auth.user, auth.hasDevice, auth.status == AuthStatus::unauthenticated};
}

HomeSettings homeSettingsOf(const SettingsState &s) {
  HomeSettings out;
  out.routingOptions = s.toRoutingOptions();
  out.autoFallback = s.autoFallback;
  out.cascadeEnabled = s.cascadeEnabled;
  out.cascadeCountry = s.cascadeCountry;
  return out;
}

} // namespace lirano
