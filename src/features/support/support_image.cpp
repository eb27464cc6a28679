#include "features/support/support_image.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>

namespace lirano {

std::optional<QByteArray> SupportImage::prepare(const QByteArray &fileBytes) {
  QBuffer buffer;
  buffer.setData(fileBytes);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true); // camera pictures stand the right way up
  const QImage image = reader.read();
  if (image.isNull())
    return std::nullopt;
  return prepare(image);
}

std::optional<QByteArray> SupportImage::prepare(const QImage &source) {
  if (source.isNull())
    return std::nullopt;
  QImage image = source;
  if (image.width() > maxSide || image.height() > maxSide)
    image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (image.hasAlphaChannel()) {
    // JPEG has no transparency: transparent parts become white, not black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = flat;
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", jpegQuality))
    return std::nullopt;
  return out;
}

QString SupportImage::uploadName(const QString &path) {
  QString name = path.mid(path.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\]"))) + 1);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0)
    name.truncate(dot);
  if (name.trimmed().isEmpty())
    name = QStringLiteral("image");
  return name + QStringLiteral(".jpg");
}

std::optional<QUrl> SupportImage::resolve(const QString &uploadEndpoint, const QString &imageUrl) {
  if (!imageUrl.startsWith(QLatin1Char('/')) || imageUrl.startsWith(QStringLiteral("//")) ||
      imageUrl.contains(QLatin1Char('\\')))
    return std::nullopt;
  QString base = uploadEndpoint;
  while (base.endsWith(QLatin1Char('/')))
    base.chop(1);
  const QUrl baseUrl(base, QUrl::StrictMode);
  const QUrl url(base + imageUrl, QUrl::StrictMode);
  if (!baseUrl.isValid() || !url.isValid() || url.scheme() != baseUrl.scheme() ||
      url.host() != baseUrl.host() || url.port() != baseUrl.port() ||
      url.userInfo() != baseUrl.userInfo())
    return std::nullopt;
  const QString basePath = baseUrl.path();
  const QString path = url.adjusted(QUrl::NormalizePathSegments).path();
  if (!path.startsWith(basePath + QLatin1Char('/')))
    return std::nullopt;
  return url;
}

bool SupportImage::isDataUrl(const QString &imageUrl) {
  return imageUrl.startsWith(QStringLiteral("data:"));
}

std::optional<QString> SupportImage::dataSource(const QString &imageUrl) {
  const QString payload = imageUrl.mid(imageUrl.lastIndexOf(QLatin1Char(',')) + 1).trimmed();
  const auto decoded =
      QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty())
    return std::nullopt;
  return dataSourceOf(payload);
}

} // namespace lirano
