#include "core/platform/hidden_window.h"

#ifdef Q_OS_WIN

namespace lirano {

HiddenWindow::HiddenWindow(const wchar_t *className, Handler handler)
    : m_handler(std::move(handler)) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = &HiddenWindow::procedure;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = className;
  RegisterClassExW(&windowClass); // a second instance finds the class registered: fine
  // No parent (HWND_MESSAGE would make it message-only) and never shown.
  m_window = CreateWindowExW(0, className, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                             instance, this);
}

HiddenWindow::~HiddenWindow() {
  if (!m_window)
    return;
  SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
}

LRESULT CALLBACK HiddenWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto *self = reinterpret_cast<HiddenWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && self->m_handler) {
    if (const std::optional<LRESULT> result = self->m_handler(window, message, wParam, lParam))
      return *result;
  }
  // Never destroyed from outside (taskkill and the Restart Manager send WM_CLOSE).
  if (message == WM_CLOSE)
    return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace lirano

#endif
