#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

namespace lirano {

// Images of the support chat: what goes out and where stored ones come from.
struct SupportImage {
  static constexpr int maxSide = 1280;
  static constexpr int jpegQuality = 70;

  // A picked, pasted or dropped image scaled to fit 1280 by 1280 and encoded as JPEG at quality
  // 70, so the bytes always match the image/jpeg the upload declares. Absent when the bytes are
  // no readable image.
  static std::optional<QByteArray> prepare(const QByteArray &fileBytes);
  static std::optional<QByteArray> prepare(const QImage &image);
  // The name the upload carries: the picked file's name (after the last slash or back-slash)
  // with the ".jpg" the prepared bytes need; "image.jpg" when there is none.
  static QString uploadName(const QString &path);

  // Where a stored image is loaded from: `imageUrl` is a path under the upload endpoint. A value
  // that would change the scheme, host or port, or leave the endpoint's path, is refused.
  static std::optional<QUrl> resolve(const QString &uploadEndpoint, const QString &imageUrl);
  static bool isDataUrl(const QString &imageUrl);
  // The base64 text after the last comma of a "data:" address, as an address QML decodes in
  // memory; absent when it is not valid base64.
  static std::optional<QString> dataSource(const QString &imageUrl);
  static QString dataSourceOf(const QString &base64) {
    return QStringLiteral("data:image/jpeg;base64,") + base64;
  }
};

} // namespace lirano
