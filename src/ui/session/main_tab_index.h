#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lirano {

// mainTabProvider: the main screen's tab index, 0 at start; any screen may set it to switch
// tabs. Keeps its last value for the whole run.
class MainTabIndex : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MainTab)
  QML_SINGLETON
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
public:
  // Not default-constructible on purpose: QML must take the instance create() hands out.
  explicit MainTabIndex(QObject *parent) : QObject(parent) {}
  static MainTabIndex *create(QQmlEngine *qml, QJSEngine *js);

  int index() const { return m_index; }
  void setIndex(int index);

signals:
  void indexChanged();

private:
  int m_index = 0;
};

// The main screen's tabs: which one is shown, and when the subscription data is reloaded.
// Lives as long as the main screen.
class MainTabs : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
  Q_PROPERTY(lirano::MainTabIndex *provider READ provider WRITE bind NOTIFY providerChanged)
public:
  explicit MainTabs(QObject *parent = nullptr);

  int shown() const { return m_shown; }
  // A tap on the tab bar.
  Q_INVOKABLE void tap(int index);
  // The index was set from elsewhere (mainTabProvider).
  void follow(int index);
  // For tests and the program: the index this screen follows.
  void bind(MainTabIndex *provider);
  MainTabIndex *provider() const { return m_provider; }

signals:
  void shownChanged();
  void providerChanged();
  // Opening the subscription tab reloads its data.
  void subscriptionLoadRequested();

private:
  void show(int index);

  MainTabIndex *m_provider = nullptr;
  int m_shown = 0;
};

} // namespace lirano
