// Renders the app's hand-drawn SVG artwork to the PNG files the screens load.
// Usage: lirano-render-assets <source.svg> <out.png> <size> [<source.svg> <out.png> <size>]...
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.size() % 3 != 0) {
    QTextStream(stderr) << "usage: lirano-render-assets <svg> <png> <size> ...\n";
    return 2;
  }
  for (qsizetype i = 0; i < args.size(); i += 3) {
    QSvgRenderer renderer(args[i]);
    const int size = args[i + 2].toInt();
    if (!renderer.isValid() || size <= 0) {
      QTextStream(stderr) << "cannot render " << args[i] << "\n";
      return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    painter.end();
    if (!image.save(args[i + 1], "PNG")) {
      QTextStream(stderr) << "cannot write " << args[i + 1] << "\n";
      return 1;
    }
  }
  return 0;
}
