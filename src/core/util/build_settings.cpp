#include "core/util/build_settings.h"

#include "lirano_build_config.h"

namespace lirano {

BuildSettings BuildSettings::defaults() {
  namespace b = lirano::build;
  return BuildSettings{
      b::kApiPrimary,         b::kApiFallback,     b::kApiDevelopment, b::kUploadEndpoint,
      b::kDnsResolver,        b::kConnectivityUrl, b::kControlAddress, b::kPaymentBot,
      b::kSupportBot,         b::kTelegramWebHost, b::kScramblePrefix, b::kScrambleSuffix,
      b::kScrambleFallbackId, b::kKeychainService, b::kVersion,
  };
}

BuildSettings BuildSettings::fromEnvironment() {
  BuildSettings s = defaults();
  const auto override = [](QString &value, const char *name) {
    // UTF-16 on Windows (qgetenv would go through the ANSI code page).
    const QString env = qEnvironmentVariable(name);
    if (!env.isEmpty())
      value = env;
  };
  override(s.apiPrimary, "LIRANO_API_PRIMARY");
  override(s.apiFallback, "LIRANO_API_FALLBACK");
  override(s.apiDevelopment, "LIRANO_API_DEVELOPMENT");
  override(s.uploadEndpoint, "LIRANO_UPLOAD_ENDPOINT");
  override(s.dnsResolver, "LIRANO_DNS_RESOLVER");
  override(s.connectivityUrl, "LIRANO_CONNECTIVITY_URL");
  override(s.controlAddress, "LIRANO_CONTROL_ADDRESS");
  override(s.paymentBot, "LIRANO_PAYMENT_BOT");
  override(s.supportBot, "LIRANO_SUPPORT_BOT");
  override(s.telegramWebHost, "LIRANO_TELEGRAM_WEB_HOST");
  return s;
}

} // namespace lirano
