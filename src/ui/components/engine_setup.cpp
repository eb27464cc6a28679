#include "engine_setup.h"

#include "capped_network.h"
#include "icon_provider.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QResource>

namespace lirano::ui {

bool installTypeface() {
  static const char *faces[] = {"Regular", "Medium", "SemiBold", "Bold", "ExtraBold"};
  QString family;
  for (const char *face : faces) {
    const QResource file(QStringLiteral(":/assets/fonts/Manrope-%1.ttf").arg(QLatin1String(face)));
    // Stored uncompressed: used in place, no copy of the file on the heap.
    const QByteArray data =
        file.compressionAlgorithm() == QResource::NoCompression
            ? QByteArray::fromRawData(reinterpret_cast<const char *>(file.data()), file.size())
            : file.uncompressedData();
    const int id = QFontDatabase::addApplicationFontFromData(data);
    if (id >= 0 && family.isEmpty())
      family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  if (family.isEmpty())
    return false;
  QFont font(family);
  font.setPixelSize(14);
  QGuiApplication::setFont(font);
  return true;
}

void prepareEngine(QQmlEngine &engine) {
  QQuickStyle::setStyle(QStringLiteral("Basic"));
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.addImageProvider(QStringLiteral("icon"), new IconImageProvider);
  // Shared by every engine and used from QML's loader threads: stateless, lives to the end.
  static CappedNetworkFactory network;
  engine.setNetworkAccessManagerFactory(&network);
}

} // namespace lirano::ui
