#include "core/platform/session_end.h"

#ifdef Q_OS_WIN
#include "core/platform/hidden_window.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#endif

namespace lirano {

namespace {

#ifdef Q_OS_WIN
// Seen by a hidden window of our own (the program may have no other) and, through a native
// event filter, by Qt's windows: Qt's own answer to WM_ENDSESSION would quit at once.
class WindowsSessionEnd final : public SessionEnd, public QAbstractNativeEventFilter {
public:
  WindowsSessionEnd()
      : m_window(L"LiranoSessionEnd", [this](HWND window, UINT message, WPARAM wParam, LPARAM) {
          return onMessage(window, message, wParam);
        }) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~WindowsSessionEnd() override {
    if (QCoreApplication::instance())
      QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray &type, void *message, qintptr *result) override {
    if (type != "windows_generic_MSG")
      return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != WM_ENDSESSION) // WM_QUERYENDSESSION: Qt says yes
      return false;
    const std::optional<LRESULT> answer = onMessage(msg->hwnd, msg->message, msg->wParam);
    if (result && answer)
      *result = *answer;
    return true;
  }

private:
  std::optional<LRESULT> onMessage(HWND window, UINT message, WPARAM wParam) {
    if (message == WM_QUERYENDSESSION)
      return TRUE;
    // A polite close from outside (taskkill without /F, the installer, the Restart Manager's
    // last resort) is a request to leave as well.
    if (message == WM_CLOSE && window == m_window.handle()) {
      emit endRequested();
      return 0;
    }
    if (message != WM_ENDSESSION)
      return std::nullopt;
    // FALSE: the session goes on after all. Every top-level window gets the message; the first
    // one does the leaving.
    if (!wParam || m_ending)
      return 0;
    m_ending = true;
    ShutdownBlockReasonCreate(window, L"ЛираноVPN отключает VPN");
    QEventLoop loop;
    QTimer::singleShot(kLimitMs, &loop, &QEventLoop::quit);
    emit endRequested();
    // Quitting ends every running event loop, this one included; a quit made during the signal
    // makes exec() return at once.
    loop.exec();
    ShutdownBlockReasonDestroy(window);
    return 0;
  }

  bool m_ending = false;
  HiddenWindow m_window;
};
#endif

} // namespace

std::unique_ptr<SessionEnd> SessionEnd::create() {
#ifdef Q_OS_WIN
  return std::make_unique<WindowsSessionEnd>();
#else
  return std::make_unique<SessionEnd>();
#endif
}

} // namespace lirano
