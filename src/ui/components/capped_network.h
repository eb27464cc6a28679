#pragma once

#include <QQmlNetworkAccessManagerFactory>

namespace lirano::ui {

// What QML loads from the network (the support chat's images) is aborted past this size, so a
// hostile or broken server cannot fill the memory through an image.
inline constexpr qint64 kMaxQmlDownloadBytes = qint64{10} * 1024 * 1024;

class CappedNetworkFactory : public QQmlNetworkAccessManagerFactory {
public:
  explicit CappedNetworkFactory(qint64 limit = kMaxQmlDownloadBytes) : m_limit(limit) {}
  QNetworkAccessManager *create(QObject *parent) override;

private:
  qint64 m_limit;
};

} // namespace lirano::ui
