#pragma once

// A whole connection-controller world for one test: the reference backend over loopback with a
// signed-in user whose computer is bound, the stand-in sing-box as a real child process, the
// real preference store and secure storage in a temporary folder, a virtual clock, a recording
// desktop notifier and the tray channel.

#include "core/models/user.h"
#include "core/notifications/notification_service.h"
#include "core/notifications/recording_desktop_notifier.h"
#include "core/storage/pref_keys.h"
#include "core/vpn/tray_channel.h"
#include "core/vpn/vpn_service.h"
#include "core/vpn/vpn_service_windows.h"
#include "features/home/home_notifier.h"
#include "support/backend_world.h"
#include "support/probes.h"
#include "vpn_world.h"

#include <QSignalSpy>

#include <memory>

namespace lirano::test {

// The cascade key store as the controller sees it, scripted by the test.
class ScriptedCascade final : public CascadeKeySource {
public:
  QList<CascadeCountryInfo> countries;
  std::optional<QString> failure;
  int ensureCalls = 0;
  Clock *clock = nullptr; // with `delay`: how long a fetch takes
  Millis delay{0};

  QCoro::Task<> ensureKeys() override {
    ++ensureCalls;
    if (clock && delay.count() > 0)
      co_await clock->sleep(delay);
  }
  bool hasCountries() const override { return !countries.isEmpty(); }
  std::optional<CascadeCountryInfo> findCountry(const QString &code) const override {
    for (const auto &c : countries)
      if (c.country == code)
        return c;
    if (countries.isEmpty())
      return std::nullopt;
    return countries.first();
  }
  std::optional<QString> error() const override { return failure; }
};

// Console lines, for the log checks.
inline QStringList &consoleLines() {
  static QStringList lines;
  return lines;
}
inline void captureConsole(QtMsgType, const QMessageLogContext &, const QString &msg) {
  consoleLines().append(msg);
}

// A test class's init() and cleanup(): skipped without the stand-in engine; the console captured
// from a clean list.
inline void beginHomeTest() {
  if (fakeEngine().isEmpty())
    QSKIP("fake-sing-box is not built");
  consoleLines().clear();
  qInstallMessageHandler(captureConsole);
}
inline void endHomeTest() {
  qInstallMessageHandler(nullptr);
}

struct HomeWorld : BackendWorld {
  QtProcessRunner realRunner{env.clock};
  ScriptedHttpServer probe; // the connectivity-check address
  RecordingDesktopNotifier desktop;
  NotificationService notifications{desktop};
  TrayChannel tray;
  ScriptedCascade cascade;
  CascadeKeySource *cascadeSource = nullptr;    // another store than `cascade` when set
  std::unique_ptr<TunnelRig> rig;               // the tunnel service, made with the first engine
  std::unique_ptr<TunnelClient> prebuiltEngine; // handed to the next controller when set
  BuildSettings build;
  HomeSession session;
  HomeSettings settings;
  VpnServiceWindows *engine = nullptr; // the supervisor behind the service (inspection)
  TunnelClient *client = nullptr;      // the controller's engine
  std::unique_ptr<HomeNotifier> home;
  std::function<QCoro::Task<TrafficStats>()> trafficReader; // the facade when empty
  QStringList trayStates;
  QString deviceId;
  int userId = -1;
  std::optional<User> user;

  static inline const QString kPassword = QStringLiteral("correct-horse-1");

  HomeWorld() : BackendWorld(ClientOptions{.fallback = Fallback::refused}) {
    settings.cascadeEnabled = false;
    env.runner.setSpawnDelegate(&realRunner);
    build = BuildSettings::defaults();
    build.controlAddress = QStringLiteral("127.0.0.1:%1").arg(freePort());
    build.connectivityUrl = probe.url();
    QObject::connect(&tray, &TrayChannel::updateTrayIcon,
                     [this](bool on) { trayStates << (on ? "on" : "off"); });
    run(notifications.init());
  }
  ~HomeWorld() {
    home.reset();
    prebuiltEngine.reset();
    if (rig)
      rig->settle();
    drain();
    rig.reset();
    drain();
    env.runner.setSpawnDelegate(nullptr);
  }

  // Runs a task; lines still on their way between the window and the service arrive after it.
  // Real work (a sing-box start, a loopback exchange) gets the real time it needs however loaded
  // the machine is: virtual time moves only while the program waits on timers alone, and a
  // step that hangs fails the test at the real limit instead of being overtaken by time-outs.
  template <typename T> T run(QCoro::Task<T> task) {
    using namespace std::chrono_literals;
    if constexpr (std::is_void_v<T>) {
      runTask(std::move(task), &env.clock, 60s, 60s);
      settle();
    } else {
      T result = runTask(std::move(task), &env.clock, 60s, 60s);
      settle();
      return result;
    }
  }
  void settle() const {
    if (rig)
      rig->settle();
  }

  // Lets real I/O still on its way (latency probes, requests of background steps) end.
  void drain() {
    for (int i = 0; i < 400 && env.clock.pendingOutsideWork() > 0; ++i)
      pump(5);
    pump(5);
  }

  QString enginePath() const {
    return env.paths.executableDir + u'/' + env.system->singBoxExecutable();
  }
  bool installEngine() const { return placeProgram(fakeEngine(), enginePath()); }

  // A user with an active trial, signed in through the API, this computer bound.
  void signInAndBind(bool bind = true) {
    userId = server.createUser(QStringLiteral("ivan"), kPassword);
    const Json answer = run(api->login(QStringLiteral("ivan"), kPassword));
    run(env.secure->saveTokens(fromStd(answer["access_token"].get<std::string>()),
                               fromStd(answer["refresh_token"].get<std::string>())));
    user = User::fromJson(answer["user"]);
    run(env.secure->saveUserCache(answer["user"]));
    session.user = user;
    deviceId = run(fingerprint.getDeviceInfo()).deviceId;
    // "nl" chosen at an earlier run, so no random choice interferes.
    env.store->setString(keys::cachedRegions, dumpJson(run(api->getRegions())));
    env.store->setString(keys::selectedRegion, QStringLiteral("nl"));
    if (bind) {
      run(api->bindDevice(deviceId, QStringLiteral("Windows TESTPC"), QStringLiteral("computer")));
      session.hasDevice = true;
    } else {
      session.hasDevice = false;
    }
    server.clearRequestLog();
  }

  // The controller, created as the registry does; waits for its start-up.
  void createHome(bool withEngine = true) {
    std::unique_ptr<TunnelClient> e = std::move(prebuiltEngine);
    if (!e && withEngine)
      e = makeEngine();
    client = e.get();
    HomeDeps deps{*api,
                  env.clock,
                  *env.store,
                  *env.secure,
                  fingerprint,
                  cascadeSource ? *cascadeSource : cascade,
                  [this] { return session; },
                  [this] { return settings; },
                  std::move(e),
                  &tray,
                  &notifications,
                  env.paths,
                  build.connectivityUrl,
                  server.baseUrl(),
                  trafficReader};
    home = std::make_unique<HomeNotifier>(std::move(deps));
    inside().seedRandom(7);
    run(home->whenInitialized());
    drain();
  }

  const HomeState &state() const { return home->state(); }
  // What the controller keeps to itself, and its fallback machine.
  TestProbe<HomeNotifier> inside() const { return {*home}; }
  const FallbackMachine &fallback() const { return inside().fallback(); }

  // Connects through the button's path and checks it came up.
  void connect() { run(home->toggle(settings.routingOptions)); }

  int requests(const QString &path) const { return server.requestCount(path); }
  QList<QJsonObject> logged(const QString &path) const { return server.requestLog(path); }
  QStringList health() const { return healthLines(env); }

  // Lets virtual time pass (timers fire; real I/O they start is waited for).
  void wait(Millis span) { run(env.clock.sleep(span)); }

  // Waits (in virtual time) until `pred` holds; false after `limit`.
  template <typename P> bool waitFor(P pred, Millis limit = std::chrono::minutes(10)) {
    const qint64 end = env.clock.monotonicMs() + limit.count();
    while (!pred()) {
      if (env.clock.monotonicMs() >= end)
        return false;
      pump(5);
      if (pred())
        return true;
      if (env.clock.pendingOutsideWork() == 0 && !env.clock.advanceToNextTimer())
        pump(5);
    }
    return true;
  }

  // The window's engine: a client of the tunnel service (started with the first one).
  std::unique_ptr<TunnelClient> makeEngine() {
    if (!rig) {
      rig = std::make_unique<TunnelRig>(env, build);
      engine = rig->engine.get();
    }
    return rig->takeClient();
  }

  // A status event as the supervisor sends it; it reaches the controller through the service.
  void engineSays(const QString &event) {
    emit engine->statusEvent(event);
    settle();
  }
};

} // namespace lirano::test
