#pragma once

#include "support/check.h"
#include "ui/components/engine_setup.h"
#include "ui/scripted_session.h"
#include "ui/session/app_ui_context.h"
#include "ui/session/router.h"

#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

namespace lirano::test {

// The app's root window on the software renderer, driven through a scripted session.
struct UiHarness {
  ScriptedSession session;
  std::unique_ptr<UiContext> ui;
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow *window = nullptr;

  static void prepareProcess() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    lirano::ui::installTypeface();
  }

  // Builds the context (the caller may fill its parts) and loads the root.
  bool load(Clock &clock, const std::function<void(UiContext &)> &configure = {}) {
    ui = std::make_unique<UiContext>(session, clock);
    if (configure)
      configure(*ui);
    engine = std::make_unique<QQmlApplicationEngine>();
    lirano::ui::prepareEngine(*engine);
    ui->attach(*engine);
    engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Lirano/Shell/LiranoVpnApp.qml")));
    if (engine->rootObjects().isEmpty())
      return false;
    window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
    return window && QTest::qWaitForWindowExposed(window);
  }

  QString location() const { return ui->routerProvider()->location(); }
  QQuickItem *page() const { return window->property("page").value<QQuickItem *>(); }

  // By object name below the page, through both object children and visual children (items a
  // Repeater makes have no object parent).
  template <typename T = QQuickItem> T *find(const QString &name) const {
    return qobject_cast<T *>(findIn(page(), name));
  }
  static QObject *findIn(QObject *root, const QString &name) {
    if (!root)
      return nullptr;
    if (root->objectName() == name)
      return root;
    for (QObject *child : root->children())
      if (QObject *hit = findIn(child, name))
        return hit;
    if (auto *item = qobject_cast<QQuickItem *>(root))
      for (QQuickItem *child : item->childItems())
        if (child->parent() != root)
          if (QObject *hit = findIn(child, name))
            return hit;
    return nullptr;
  }

  // A real mouse click in the middle of the item, once the window's layouts have settled (an
  // item that just moved is clicked where a person would see it).
  [[nodiscard]] bool click(QQuickItem *item) const {
    VERIFY_OR_FALSE(item);
    VERIFY_OR_FALSE(QQuickTest::qWaitForPolish(window));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    return true;
  }
  [[nodiscard]] bool click(const QString &name) const { return click(find(name)); }

  [[nodiscard]] bool setText(const QString &field, const QString &text) const {
    QQuickItem *item = find(field);
    VERIFY_OR_FALSE(item);
    item->setProperty("text", text);
    return true;
  }

  // Writes the window as "<build>/screenshots/<name>.png".
  QString shot(const QString &name) const {
    QTest::qWait(50); // let bindings and animations settle one frame
    const QString dir = qEnvironmentVariable("LIRANO_BINARY_DIR", QDir::currentPath()) +
                        QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString file = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(file))
      qWarning() << "screenshot not written:" << file;
    return file;
  }
};

} // namespace lirano::test
