#pragma once

// Shared by the libFuzzer targets: quiet Qt logging (the parsers write console lines on bad
// input) and a failure that names the broken property.

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace lirano::fuzz {

inline void quietLogging() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

[[noreturn]] inline void fail(const char *property, const std::string &detail = {}) {
  std::fprintf(stderr, "fuzz property broken: %s\n%s\n", property, detail.c_str());
  std::abort();
}

#define LIRANO_FUZZ_CHECK(cond, detail)                                                            \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      ::lirano::fuzz::fail(#cond, detail);                                                         \
  } while (false)

} // namespace lirano::fuzz
