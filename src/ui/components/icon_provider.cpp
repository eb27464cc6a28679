#include "icon_provider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace lirano::ui {

IconImageProvider::IconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
  const QString name = id.section(QLatin1Char('/'), 0, 0);
  QColor color(QLatin1Char('#') + id.section(QLatin1Char('/'), 1, 1));
  if (!color.isValid())
    color = Qt::white;
  const QSize out =
      requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(48, 48);
  if (size)
    *size = out;

  QImage image(out, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // Only plain names: the name picks a file in this module's own resources.
  static const QRegularExpression plain(QStringLiteral("^[a-z_]+$"));
  if (!plain.match(name).hasMatch())
    return image;
  QFile file(QStringLiteral(":/qt/qml/Lirano/Components/icons/%1.svg").arg(name));
  if (!file.open(QIODevice::ReadOnly))
    return image;
  QByteArray svg = file.readAll();
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(color.alphaF());
  renderer.render(&painter);
  return image;
}

} // namespace lirano::ui
