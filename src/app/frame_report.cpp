#include "frame_report.h"

#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace lirano {

namespace {

void print(const char *what) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  std::fprintf(stderr, "LIRANO_FRAME %s %lld\n", what, static_cast<long long>(ns));
  std::fflush(stderr);
}

} // namespace

void reportFrames(QQuickWindow *window) {
  if (!window || qEnvironmentVariableIntValue("LIRANO_REPORT_FRAMES") != 1)
    return;
  // Taken where the frame is swapped (the render thread with the threaded loop).
  auto first = std::make_shared<std::atomic_bool>(false);
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [first] {
        if (!first->exchange(true))
          print("first");
      },
      Qt::DirectConnection);
  // The item tree is looked at on the GUI thread, after the swap it follows.
  auto tabs = std::make_shared<QMetaObject::Connection>();
  *tabs = QObject::connect(
      window, &QQuickWindow::frameSwapped, window,
      [window, tabs] {
        if (!window->findChild<QObject *>(QStringLiteral("mainScreen")))
          return;
        print("tabs");
        QObject::disconnect(*tabs);
      },
      Qt::QueuedConnection);
}

} // namespace lirano
