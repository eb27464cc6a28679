#include "core/platform/utf8_console.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace lirano {

Utf8Console::Utf8Console() {
#ifdef Q_OS_WIN
  m_previous = GetConsoleOutputCP(); // 0: no console (output redirected from a GUI parent)
  if (m_previous != 0 && m_previous != CP_UTF8 && !SetConsoleOutputCP(CP_UTF8))
    m_previous = 0;
#endif
}

Utf8Console::~Utf8Console() {
#ifdef Q_OS_WIN
  if (m_previous != 0 && m_previous != CP_UTF8)
    SetConsoleOutputCP(m_previous);
#endif
}

} // namespace lirano
