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
