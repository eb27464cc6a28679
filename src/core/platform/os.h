#pragma once

namespace lirano {

enum class OsKind { Windows, Posix };

// The system the program runs on; platform implementations are chosen from it in one place.
constexpr OsKind currentOs() {
#ifdef Q_OS_WIN
  return OsKind::Windows;
#else
  return OsKind::Posix;
#endif
}

} // namespace lirano
