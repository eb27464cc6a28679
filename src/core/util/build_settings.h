#pragma once

#include <QString>

namespace lirano {

// Settings of the build (CMake cache values), each overridable by its LIRANO_* environment
// variable for development and tests.
struct BuildSettings {
  QString apiPrimary;
  QString apiFallback;
  QString apiDevelopment;
  QString uploadEndpoint;
  QString dnsResolver;
  QString connectivityUrl;
  QString controlAddress;
  QString paymentBot;
  QString supportBot;
  QString telegramWebHost;
  QString scramblePrefix;
  QString scrambleSuffix;
  QString scrambleFallbackId;
  QString keychainService;
  QString version;

  // Build values with the environment overrides applied.
  static BuildSettings fromEnvironment();
  // Build values only.
  static BuildSettings defaults();
};

} // namespace lirano
