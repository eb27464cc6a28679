/*
 * Looks for Wine's export in the ntdll already loaded, once per process, and keeps the answer for
 * later calls.
 */
#include "support/wine.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace lirano::test {

bool underWine() {
#ifdef Q_OS_WIN
  static const bool wine = [] {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
#else
  return false;
#endif
}

} // namespace lirano::test
