// What QML loads from the network (the chat's images) through the engine the program prepares:
// an answer past the limit is aborted, whether its length is announced or not.
#include "ui/components/capped_network.h"
#include "ui/components/engine_setup.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace lirano;

// Each row starts a local server that sends a prepared head and a body of filler bytes, then
// fetches it through an engine set up by prepareEngine. The verdict is whether the reply ends as
// cancelled.
class TestQmlNetwork : public QObject {
  Q_OBJECT
private slots:
  void largeAnswersAreAborted_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("aborted");
    const int limit = int(ui::kMaxQmlDownloadBytes);
    QTest::newRow("small image") << QByteArray("Content-Length: 5000\r\n") << 5000 << false;
    // Announces 300 MiB but sends 1000 bytes, so only the header can cause the abort.
    QTest::newRow("announced too large")
        << QByteArray("Content-Length: 314572800\r\n") << 1000 << true;
    // Without a length the excess shows only by counting what arrives.
    QTest::newRow("streamed past the limit")
        << QByteArray("Connection: close\r\n") << 3 * limit << true;
  }
  void largeAnswersAreAborted() {
    QFETCH(QByteArray, head);
    QFETCH(int, bodyBytes);
    QFETCH(bool, aborted);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, &server, [&] {
      QTcpSocket *s = server.nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, s, [s, head, bodyBytes] {
        s->readAll();
        s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + head + "\r\n");
        // Writes pieces of 1 MiB, the last one shorter, and stops when the client has dropped the
        // connection.
        for (int sent = 0; sent < bodyBytes && s->state() == QAbstractSocket::ConnectedState;
             sent += 1 << 20)
          s->write(QByteArray(qMin(1 << 20, bodyBytes - sent), 'x'));
        // With no announced length, closing the connection marks the end of the body;
        // disconnectFromHost still sends what is waiting.
        if (!head.contains("Content-Length"))
          s->disconnectFromHost();
      });
    });

    QQmlEngine engine;
    ui::prepareEngine(engine);
    QVERIFY(engine.networkAccessManagerFactory());
    QNetworkAccessManager *network = engine.networkAccessManager();
    std::unique_ptr<QNetworkReply> reply(network->get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/img.png").arg(server.serverPort())))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    // Compared as a whole, so an unexpected cancel fails the small image too.
    QCOMPARE(reply->error() == QNetworkReply::OperationCanceledError, aborted);
    if (!aborted)
      QCOMPARE(reply->readAll().size(), bodyBytes);
  }
};

QTEST_MAIN(TestQmlNetwork)
#include "tst_qml_network.moc"
