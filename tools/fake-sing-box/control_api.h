#pragma once

#include <QElapsedTimer>
#include <QTcpServer>

namespace lirano::fake {

// The part of sing-box's Clash API the client reads: GET /connections with the cumulative
// traffic totals, which grow with the time the engine has been running.
class ControlApi : public QObject {
  Q_OBJECT
public:
  ControlApi(QString secret, qint64 bytesPerSecond, QObject *parent = nullptr);

  bool listen(const QString &hostPort, QString *error);

private:
  void onConnection();
  QByteArray answer(const QByteArray &request) const;

  QTcpServer m_server;
  QString m_secret;
  qint64 m_bytesPerSecond;
  QElapsedTimer m_clock;
};

} // namespace lirano::fake
