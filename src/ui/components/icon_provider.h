#pragma once

#include <QQuickImageProvider>

namespace lirano::ui {

// Serves "image://icon/{name}/{colour}": the app's own line icons (SVG with "currentColor")
// drawn in the asked colour, at the asked size, on any renderer.
class IconImageProvider : public QQuickImageProvider {
public:
  IconImageProvider();
  QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace lirano::ui
