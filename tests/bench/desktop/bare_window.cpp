// The yardstick: a bare Qt Quick window with one text, the size of the program's window. With
// LIRANO_REPORT_FRAMES=1 it prints the first frame's time like the program does
// ("LIRANO_FRAME first <ns of CLOCK_MONOTONIC>") and which scene graph backend drew it.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

qint64 monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const char *apiName(QSGRendererInterface::GraphicsApi api) {
  switch (api) {
  case QSGRendererInterface::Software:
    return "software";
  case QSGRendererInterface::OpenGL:
    return "opengl";
  case QSGRendererInterface::Vulkan:
    return "vulkan";
  default:
    return "other";
  }
}

} // namespace

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(R"(
import QtQuick
Window {
    width: 420
    height: 760
    visible: true
    title: "bare"
    color: "#0c1424"
    Text { anchors.centerIn: parent; text: "ЛираноVPN"; color: "white"; font.pixelSize: 24 }
}
)");
  if (engine.rootObjects().isEmpty())
    return 1;
  auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
  if (window && qEnvironmentVariableIntValue("LIRANO_REPORT_FRAMES") == 1) {
    // Taken where the frame is swapped (the render thread), printed once.
    auto done = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, done] {
          if (done->exchange(true))
            return;
          std::fprintf(stderr, "LIRANO_FRAME first %lld\nLIRANO_FRAME api %s\n",
                       static_cast<long long>(monotonicNs()),
                       apiName(window->rendererInterface()->graphicsApi()));
          std::fflush(stderr);
        },
        Qt::DirectConnection);
  }
  return QGuiApplication::exec();
}
