// The request pipeline against hostile and busy servers on loopback: answers nested without
// end, trickled byte by byte or far too large, a main server whose connections are all busy,
// a connection that closes before a one-shot call is answered, and oversized request bodies.
#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/models/user.h"
#include "core/vpn/vpn_http.h"
#include "dev_server.h"
#include "support/probes.h"
#include "support/refused_endpoint.h"
#include "support/run_task.h"
#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace lirano;
using namespace std::chrono_literals;

using lirano::test::refusedEndpoint;

namespace {

// A loopback server that answers every request with `respond(socket, requestHead)`.
class HostileServer : public QTcpServer {
public:
  std::function<void(QTcpSocket *, const QByteArray &)> respond;
  int requests = 0;

  HostileServer() {
    listen(QHostAddress::LocalHost);
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          QByteArray head = s->property("head").toByteArray() + s->readAll();
          s->setProperty("head", head);
          if (!head.contains("\r\n\r\n") || s->property("answered").toBool())
            return;
          s->setProperty("answered", true);
          ++requests;
          respond(s, head);
          // The next request on this connection is answered too.
          s->setProperty("head", QByteArray());
          s->setProperty("answered", false);
        });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }

  static void answer(QTcpSocket *s, const QByteArray &body,
                     const QByteArray &type = "application/json") {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: " + type +
             "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
  }
  // Headers at once, then one byte of body every 50 ms of real time, never ending.
  static void trickle(QTcpSocket *s) {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
    auto *timer = new QTimer(s);
    QObject::connect(timer, &QTimer::timeout, s, [s] { s->write(" "); });
    timer->start(50);
  }
};

struct Client {
  test::TestEnv env;
  std::unique_ptr<DomainManager> domains;
  std::unique_ptr<ApiClient> api;

  explicit Client(const QString &primary, const QString &fallback = refusedEndpoint(),
                  QNetworkAccessManager *network = nullptr) {
    domains = std::make_unique<DomainManager>(*env.store, env.clock, primary, fallback);
    api = std::make_unique<ApiClient>(
        ApiContext{*domains, *env.secure, env.clock, env.debugLog(), primary + "/upload", network});
  }
};

template <typename T> std::optional<ApiFailure> failureOf(Client &c, QCoro::Task<T> task) {
  try {
    test::runTask(std::move(task), &c.env.clock);
  } catch (const ApiFailure &f) {
    return f;
  }
  return std::nullopt;
}

// Drives `task` with real I/O running and virtual time moving in steps; the virtual time it
// took, or nothing when it had not ended after `limit`.
template <typename T>
std::optional<Millis> endsWithin(VirtualClock &clock, QCoro::Task<T> &task, Millis limit,
                                 Millis step = 1s) {
  const qint64 start = clock.monotonicMs();
  while (clock.monotonicMs() - start <= limit.count()) {
    test::pump(30);
    if (task.isReady())
      return Millis(clock.monotonicMs() - start);
    clock.advance(step);
  }
  return std::nullopt;
}

QByteArray nested(int depth) {
  return "{\"id\": 1, \"username\": \"a\", \"email\": \"e\", \"x\": " + QByteArray(depth, '[') +
         QByteArray(depth, ']') + "}";
}

} // namespace

class TestHostileApi : public QObject {
  Q_OBJECT
private slots:
  // An answer nested 15,000 levels deep is a clear failure, not a stack overflow.
  void deepAnswerIsAFailure() {
    HostileServer server;
    server.respond = [](QTcpSocket *s, const QByteArray &) {
      HostileServer::answer(s, nested(15000));
    };
    Client c(server.url());
    for (auto call : {&ApiClient::getProfile, &ApiClient::getAppStartup}) {
      const auto f = failureOf(c, (c.api.get()->*call)());
      QVERIFY(f);
      QVERIFY2(f->message().contains(QStringLiteral("nested deeper than 64")),
               qPrintable(f->message()));
    }
  }

  // A server that sends a byte every 50 ms keeps re-arming a between-chunks limit for ever; the
  // whole exchange still ends at its overall deadline (15 + 15 s), for each of the two tries.
  void trickledAnswerEndsAtTheDeadline() {
    HostileServer server;
    server.respond = [](QTcpSocket *s, const QByteArray &) { HostileServer::trickle(s); };
    Client c(server.url());
    auto task = c.api->getPlans();
    const auto took = endsWithin(c.env.clock, task, 90s);
    QVERIFY2(took, "a trickled answer never ended");
    QVERIFY(*took <= 62s);
    const auto f = failureOf(c, std::move(task));
    QVERIFY(f);
    QCOMPARE(toString(f->kind()), toString(FailureKind::receiveTimeout));
    QCOMPARE(server.requests, 2); // one repeat after a receive time-out, as always
  }

  // The start-up probe's 3 + 3 seconds hold against a trickle too.
  void trickledProbeEndsAtItsLimits() {
    HostileServer server;
    server.respond = [](QTcpSocket *s, const QByteArray &) { HostileServer::trickle(s); };
    Client c(server.url());
    auto ping = TestProbe<DomainManager>::ping(*c.domains, server.url());
    const auto took = endsWithin(c.env.clock, ping, 30s, 500ms);
    QVERIFY2(took, "a trickled probe never ended");
    QVERIFY(*took <= 7s);
    QVERIFY(!test::runTask(std::move(ping), &c.env.clock));
  }

  void oversizedAnswerIsRefused_data() {
    QTest::addColumn<bool>("declared");
    QTest::newRow("declared 300 MB") << true;
    QTest::newRow("streamed without a length") << false;
  }
  void oversizedAnswerIsRefused() {
    QFETCH(bool, declared);
    HostileServer server;
    server.respond = [declared](QTcpSocket *s, const QByteArray &) {
      if (declared) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                 "Content-Length: 314572800\r\n\r\n[");
        s->write(QByteArray(1 << 20, ' '));
      } else {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n[");
        for (int i = 0; i < 10; ++i)
          s->write(QByteArray(1 << 20, ' '));
        s->write("]");
        s->disconnectFromHost();
      }
    };
    Client c(server.url());
    const auto f = failureOf(c, c.api->getPlans());
    QVERIFY(f);
    QVERIFY2(f->message().startsWith(QStringLiteral("answer larger than")),
             qPrintable(f->message()));
  }

  // The tunnel's probes and the engine's statistics cut an answer past their limit off too.
  void oversizedProbeAnswerIsCut() {
    for (const bool declared : {true, false}) {
      HostileServer server;
      server.respond = [declared](QTcpSocket *s, const QByteArray &) {
        s->write(declared ? "HTTP/1.1 200 OK\r\nContent-Length: 314572800\r\n\r\n"
                          : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 4; ++i)
          s->write(QByteArray(1 << 16, 'x'));
      };
      test::TestEnv env;
      const HttpOutcome outcome =
          test::runTask(timedGet(env.clock, QUrl(server.url()), 3s, 3s, 100'000), &env.clock);
      QCOMPARE(outcome.error, QStringLiteral("answer too large"));
      QVERIFY(outcome.body.isEmpty());
    }
  }

  // Six slow requests hold every connection to the main server; a seventh waits its turn
  // without its connect limit running, so it neither fails nor moves the program to the
  // fallback endpoint.
  void queueTimeIsNotConnectTime() {
    dev::DevServer server;
    QVERIFY(server.listen());
    server.setLatency(QStringLiteral("/slow"), 600000);
    QNetworkAccessManager network;
    Client c(server.baseUrl(), refusedEndpoint(), &network);
    auto busyClient = std::make_unique<ApiClient>(ApiContext{
        *c.domains, *c.env.secure, c.env.clock, c.env.debugLog(), server.uploadUrl(), &network});
    std::vector<QCoro::Task<ApiResponse>> slow;
    for (int i = 0; i < 6; ++i) {
      ApiRequest r = ApiRequest::get(QStringLiteral("/slow"));
      r.timeouts = Timeouts::sendReceive(45s);
      slow.push_back(busyClient->send(std::move(r)));
    }
    QTRY_COMPARE(server.requestCount(QStringLiteral("/slow")), 6);
    auto queued = c.api->getPlans();
    test::pump(100);
    c.env.clock.advance(20s);
    test::pump(100);
    QVERIFY(!queued.isReady());
    QVERIFY(!c.domains->currentEndpoint()); // no endpoint search happened

    busyClient.reset(); // the six go; the seventh gets a connection
    const Json plans = test::runTask(std::move(queued), &c.env.clock);
    QVERIFY(plans.is_array());
    QCOMPARE(c.api->baseUrl(), server.baseUrl());
  }

  // A one-shot call whose connection closes before any byte of the answer reaches the server
  // once on this endpoint: Qt's HTTP stack does not send it again behind our back.
  void oneShotCallIsNotResentByQt() {
    dev::DevServer server;
    QVERIFY(server.listen());
    server.createUser(QStringLiteral("ivan"), QStringLiteral("correct-horse-1"));
    Client c(server.baseUrl());
    test::runTask(c.domains->init(), &c.env.clock); // the server is the current endpoint
    const Json auth = test::runTask(
        c.api->login(QStringLiteral("ivan"), QStringLiteral("correct-horse-1")), &c.env.clock);
    QVERIFY(test::runTask(
        c.env.secure->saveTokens(QString::fromStdString(auth["access_token"].get<std::string>()),
                                 QString::fromStdString(auth["refresh_token"].get<std::string>())),
        &c.env.clock));
    server.dropNext(QStringLiteral("/promo-codes/apply"), 5, true);
    const auto f = failureOf(c, c.api->applyPromoCode(QStringLiteral("LIRANO10")));
    QVERIFY(f);
    QCOMPARE(toString(f->kind()), toString(FailureKind::connectionError));
    QCOMPARE(server.requestCount(QStringLiteral("/promo-codes/apply")), 1);
    // The same request left resendable reaches the server more than once: what Qt does.
    ApiRequest plain =
        ApiRequest::post(QStringLiteral("/promo-codes/apply"), Json{{"code", "LIRANO10"}});
    failureOf(c, c.api->send(std::move(plain)));
    QVERIFY(server.requestCount(QStringLiteral("/promo-codes/apply")) > 2);

    // The one-shot path carries bodies and empty bodies as any other.
    server.resetFaults();
    const Json applied =
        test::runTask(c.api->applyPromoCode(QStringLiteral("LIRANO10")), &c.env.clock);
    QVERIFY(applied.is_object());
    QCOMPARE(server.requestLog(QStringLiteral("/promo-codes/apply")).last()["body"].toString(),
             QStringLiteral("{\"code\":\"LIRANO10\"}"));
    test::runTask(c.api->deactivateTemporaryKey(), &c.env.clock);
    QCOMPARE(server.requestCount(QStringLiteral("/vpn-keys/deactivate-temporary")), 1);
  }

  // The reference backend refuses a huge body before reading it.
  void devserverRefusesHugeBodies() {
    dev::DevServer server;
    QVERIFY(server.listen());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(s.waitForConnected(5000));
    s.write("POST /auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
            "Content-Length: 209715200\r\n\r\n{\"username\":");
    QByteArray answer;
    QTRY_VERIFY((answer += s.readAll()).contains("\r\n\r\n"));
    QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.constData());
    QCOMPARE(server.requestCount(QStringLiteral("/auth/login")), 0);
  }
};

QTEST_GUILESS_MAIN(TestHostileApi)
#include "tst_hostile_api.moc"
