#pragma once

namespace lirano::test {

// True when this Windows build runs under Wine (the cross-built tests on Linux): Wine's ntdll
// exports wine_get_version, Windows' own does not. Always false elsewhere.
bool underWine();

} // namespace lirano::test

// Skips the rest of a test under Wine, which lacks what it needs; the reason is printed.
#define LIRANO_SKIP_UNDER_WINE(reason)                                                             \
  do {                                                                                             \
    if (::lirano::test::underWine())                                                               \
      QSKIP("Wine: " reason);                                                                      \
  } while (false)

// Wine 8 sends no console control event to a child's process group (GenerateConsoleCtrlEvent
// fails however the consoles are set up), so the engine's stop there is a forced kill.
#define LIRANO_WINE_NO_CTRL_BREAK                                                                  \
  "no CTRL_BREAK reaches a child process there, so the engine's stop is a forced kill"
