// The real program on a virtual X display, driven by the keyboard alone (xdotool's key events):
// sign in, onboarding, binding this computer, connect and disconnect. The reference backend runs
// in this process; the stand-in sing-box is the engine. Skipped where Xvfb or xdotool is missing.
#include "core/platform/instance_channel.h"
#include "dev_server.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace lirano;

class TestKeyboardSession : public QObject {
  Q_OBJECT

  QTemporaryDir m_data;
  QTemporaryDir m_runtime;
  QTemporaryDir m_bin; // "sing-box" here is the stand-in
  dev::DevServer m_server;
  QProcess m_xvfb;
  QString m_display;
  std::unique_ptr<QProcess> m_program;
  std::unique_ptr<QProcess> m_tunnel; // the tunnel service, as this user
  QString m_window;

  // Starts the program on the display against the local backend. The one place that knows how
  // the program (and any helper process of it) is started.
  std::unique_ptr<QProcess> startProgram() {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("LIRANO_DATA_DIR"), m_data.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.insert(QStringLiteral("LIRANO_API_PRIMARY"), m_server.baseUrl());
    env.insert(QStringLiteral("LIRANO_API_FALLBACK"), m_server.baseUrl());
    env.insert(QStringLiteral("LIRANO_UPLOAD_ENDPOINT"), m_server.uploadUrl());
    env.insert(QStringLiteral("PATH"), m_bin.path() + QLatin1Char(':') + env.value("PATH"));
    env.insert(QStringLiteral("LIRANO_TUNNEL_ADDRESS"),
               m_runtime.filePath(QStringLiteral("tunnel.sock")));
    // The service that runs the engine (the stand-in from PATH), then the window.
    m_tunnel = std::make_unique<QProcess>();
    QProcessEnvironment tunnelEnv = env;
    tunnelEnv.insert(QStringLiteral("LIRANO_TUNNEL_STATE_DIR"),
                     m_runtime.filePath(QStringLiteral("tunnel-state")));
    m_tunnel->setProcessEnvironment(tunnelEnv);
    m_tunnel->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_tunnel->start(qEnvironmentVariable("LIRANO_TEST_LIRANO_TUNNEL"),
                    {QStringLiteral("--console")});
    m_tunnel->waitForStarted(10000);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(qEnvironmentVariable("LIRANO_TEST_LIRANO_VPN"), {});
    return p;
  }

  // xdotool with arguments; its output, trimmed.
  QString xdo(const QStringList &args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(15000))
      p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }
  // Key presses go to the program's window, which holds the keyboard focus.
  void press(const QString &keys) {
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
    xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
    QTest::qWait(300); // the program's frame after the key
  }
  void type(const QString &text) {
    xdo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
    xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
  }

  // The program's own account of itself, over its control channel.
  Json status() {
    Paths paths;
    paths.appDataDir = m_data.path();
    const auto answer = test::runTask(
        askRunningInstance(instanceChannelName(paths), Json{{"command", "status"}}, Millis(5000)));
    return answer ? *answer : Json::object();
  }
  bool waitFor(const std::function<bool(const Json &)> &done, int seconds) {
    for (int i = 0; i < seconds * 4; ++i) {
      if (done(status()))
        return true;
      QTest::qWait(250);
    }
    return false;
  }
  static QString stateOf(const Json &s) {
    const auto it = s.find("state");
    return it != s.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                            : QString();
  }

private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
      QSKIP("Xvfb or xdotool is not installed (Debian packages xvfb, xdotool; scripts/setup)");
    if (qEnvironmentVariableIsEmpty("LIRANO_TEST_LIRANO_VPN") ||
        qEnvironmentVariableIsEmpty("LIRANO_TEST_FAKE_SING_BOX"))
      QSKIP("lirano-vpn or the stand-in sing-box is not built");

    QVERIFY(QFile::link(qEnvironmentVariable("LIRANO_TEST_FAKE_SING_BOX"),
                        m_bin.filePath(QStringLiteral("sing-box"))));
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    QVERIFY(m_server.listen());
    const int user = m_server.createUser(QStringLiteral("ivan"), QStringLiteral("password123"));
    m_server.setSubscription(user, QStringLiteral("plan_3"),
                             QDateTime::currentDateTimeUtc().addDays(30));

    // A free display: Xvfb picks it and writes its number.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QVERIFY(m_xvfb.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 20000);
    m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine()).trimmed();

    m_program = startProgram();
    QVERIFY(m_program->waitForStarted(10000));
    // The window, once the same one is found twice in a row (not a window on its way out).
    const auto search = [this] {
      return xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QStringLiteral("ЛираноVPN")})
          .section(QLatin1Char('\n'), 0, 0);
    };
    for (int i = 0; i < 120 && m_program->state() == QProcess::Running; ++i) {
      const QString found = search();
      if (!found.isEmpty() && found == m_window)
        break;
      m_window = found;
      QTest::qWait(250);
    }
    QVERIFY2(!m_window.isEmpty() && m_window == search(), "the program's window did not appear");
    QTest::qWait(1000); // the session check and the first screen
  }

  void cleanupTestCase() {
    if (m_program && m_program->state() != QProcess::NotRunning) {
      m_program->terminate();
      if (!m_program->waitForFinished(15000))
        m_program->kill();
      m_program->waitForFinished(5000);
    }
    if (m_tunnel && m_tunnel->state() != QProcess::NotRunning) {
      m_tunnel->terminate();
      if (!m_tunnel->waitForFinished(15000))
        m_tunnel->kill();
      m_tunnel->waitForFinished(5000);
    }
    if (m_xvfb.state() != QProcess::NotRunning) {
      m_xvfb.terminate();
      m_xvfb.waitForFinished(5000);
    }
  }

  // The login field has the focus; Enter moves on, Enter again signs in.
  void signIn() {
    type(QStringLiteral("ivan"));
    press(QStringLiteral("Return"));
    type(QStringLiteral("password123"));
    press(QStringLiteral("Return"));
    // Signed in: the account is known (an unbound computer is "needs set-up", not "signed_in").
    QVERIFY2(
        waitFor([](const Json &s) { return s.contains("account") && s["account"].is_string(); },
                30),
        "not signed in");
  }

  // Onboarding by Enter ("Далее" three times, "Поехали!"), then set-up: Enter opens the type
  // dialog, Enter takes the chosen type, Enter binds with the name left empty.
  void bindThisComputer() {
    QTest::qWait(1500);
    for (int page = 0; page < 4; ++page) {
      press(QStringLiteral("Return"));
      QTest::qWait(500); // the slide
    }
    QTest::qWait(1500); // the set-up screen reads this computer's name
    press(QStringLiteral("Return"));
    QTest::qWait(500);
    press(QStringLiteral("Return"));
    QTest::qWait(500);
    press(QStringLiteral("Return"));
    QVERIFY2(waitFor([](const Json &s) { return s.value("bound", false); }, 30), "not bound");
  }

  // The home tab opens with the big button focused: Enter connects, Enter disconnects.
  void connectAndBack() {
    QTest::qWait(2000); // the main screen and its key
    // The key may be pressed before the screen is ready: pressed again only while nothing started.
    for (int attempt = 0; attempt < 5; ++attempt) {
      press(QStringLiteral("Return"));
      if (waitFor(
              [](const Json &s) {
                const QString state = stateOf(s);
                return !state.isEmpty() && state != QLatin1String("disconnected");
              },
              5))
        break;
    }
    QVERIFY2(waitFor([](const Json &s) { return stateOf(s) == QLatin1String("connected"); }, 60),
             qPrintable(QString::fromStdString(status().dump())));

    press(QStringLiteral("Return"));
    QVERIFY2(waitFor([](const Json &s) { return stateOf(s) == QLatin1String("disconnected"); }, 60),
             qPrintable(QString::fromStdString(status().dump())));
  }
};

QTEST_MAIN(TestKeyboardSession)
#include "tst_keyboard_session.moc"
