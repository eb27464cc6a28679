#include "capped_network.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace lirano::ui {

namespace {

class CappedNetworkAccessManager : public QNetworkAccessManager {
public:
  CappedNetworkAccessManager(qint64 limit, QObject *parent)
      : QNetworkAccessManager(parent), m_limit(limit) {}

protected:
  QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                               QIODevice *outgoing) override {
    QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, outgoing);
    const qint64 limit = m_limit;
    // The announced length ends it before the body comes; the count ends one that announces
    // nothing or lies. Progress is throttled, so a body that arrives whole before its first
    // report is caught by what waits unread (images are read only at the end).
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, limit] {
      if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > limit)
        reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, limit] {
      if (reply->bytesAvailable() > limit)
        reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 got, qint64) {
      if (got > limit)
        reply->abort();
    });
    return reply;
  }

private:
  qint64 m_limit;
};

} // namespace

QNetworkAccessManager *CappedNetworkFactory::create(QObject *parent) {
  return new CappedNetworkAccessManager(m_limit, parent);
}

} // namespace lirano::ui
