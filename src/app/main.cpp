#include "core/logging/log.h"
#include "core/platform/paths.h"

#include <QApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("LiranoVPN"));
  QApplication::setOrganizationName(QStringLiteral("Lirano"));
  lirano::Paths::detect().ensureFolders();

  QQmlApplicationEngine engine;
  engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
  visible: true; width: 420; height: 760; title: "ЛираноVPN"; color: "#0B0F1A"
  Label { anchors.centerIn: parent; text: "ЛираноVPN"; color: "white"; font.pixelSize: 28 }
})");
  if (engine.rootObjects().isEmpty())
    return 1;
  return app.exec();
}
