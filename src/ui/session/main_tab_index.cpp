#include "main_tab_index.h"

#include "app_ui_context.h"

#include <QQmlEngine>

namespace lirano {

namespace {
constexpr int kSubscriptionTab = 1;
constexpr int kTabCount = 4;
} // namespace

MainTabIndex *MainTabIndex::create(QQmlEngine *qml, QJSEngine *) {
  auto *tab = UiContext::of(qml)->mainTabProvider();
  QQmlEngine::setObjectOwnership(tab, QQmlEngine::CppOwnership);
  return tab;
}

void MainTabIndex::setIndex(int index) {
  if (index == m_index)
    return;
  m_index = index;
  emit indexChanged();
}

MainTabs::MainTabs(QObject *parent) : QObject(parent) {}

void MainTabs::bind(MainTabIndex *provider) {
  if (m_provider)
    disconnect(m_provider, nullptr, this, nullptr);
  m_provider = provider;
  if (m_provider)
    connect(m_provider, &MainTabIndex::indexChanged, this, [this] { follow(m_provider->index()); });
  emit providerChanged();
}

void MainTabs::tap(int index) {
  if (index < 0 || index >= kTabCount)
    return;
  show(index);
  if (m_provider)
    m_provider->setIndex(index);
  if (index == kSubscriptionTab)
    emit subscriptionLoadRequested();
}

void MainTabs::follow(int index) {
  if (index == m_shown || index < 0 || index >= kTabCount)
    return;
  show(index);
  if (index == kSubscriptionTab)
    emit subscriptionLoadRequested();
}

void MainTabs::show(int index) {
  if (index == m_shown)
    return;
  m_shown = index;
  emit shownChanged();
}

} // namespace lirano
