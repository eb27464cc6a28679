#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <optional>

namespace lirano {

// A hidden top-level window of the program's own. The system sends it what every top-level
// window gets (the end of the session, power broadcasts) also while no Qt window exists: the
// program often runs in the tray only, and Qt's own message-only windows get none of these.
// Messages reach it through the thread's message loop, that is Qt's event loop.
class HiddenWindow {
public:
  // Returns the message's result when it handled the message, nothing to leave it to Windows.
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  HiddenWindow(const wchar_t *className, Handler handler);
  ~HiddenWindow();
  HiddenWindow(const HiddenWindow &) = delete;
  HiddenWindow &operator=(const HiddenWindow &) = delete;

  HWND handle() const { return m_window; }

private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  Handler m_handler;
  HWND m_window = nullptr;
};

} // namespace lirano
#endif
