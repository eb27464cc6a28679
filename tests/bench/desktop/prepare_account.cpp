// Makes a data folder that starts signed in and bound: registers a fresh account on the
// backend the environment names (LIRANO_API_PRIMARY), signs in, stores the tokens the way the
// program does and binds this computer. The benchmark copies the folder for every run.
//
//   LIRANO_DATA_DIR=<folder> LIRANO_API_PRIMARY=http://127.0.0.1:N lirano-bench-prepare

#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/logging/file_log.h"
#include "core/models/auth_response.h"
#include "core/platform/paths.h"
#include "core/platform/process_runner.h"
#include "core/platform/system_commands.h"
#include "core/storage/preference_store.h"
#include "core/storage/seal_key_provider.h"
#include "core/storage/secure_storage.h"
#include "core/util/build_settings.h"
#include "core/util/device_fingerprint.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <QTimer>

using namespace lirano;

namespace {

// Runs the whole setup in order and returns the process exit code: 0 once registration, sign-in,
// token storage and binding have all gone through, 1 otherwise. A failed step leaves the earlier
// ones in place, so the account may already exist on the backend after a 1.
QCoro::Task<int> prepare() {
  const Paths paths = Paths::detect();
  paths.ensureFolders();
  const BuildSettings settings = BuildSettings::fromEnvironment();
  PreferenceStore store(paths.preferencesFile());
  QtProcessRunner runner;
  auto system = SystemCommands::create(runner);
  // The key file sits inside the data folder, so a copy of the folder carries the key along with
  // it.
  KeyFileKeyProvider keys(paths.appDataDir + QStringLiteral("/seal.key"));
  SecureStorage secure(store, *system, keys,
                       ScrambleConstants{settings.scramblePrefix, settings.scrambleSuffix,
                                         settings.scrambleFallbackId});
  DomainManager domains(store, Clock::system(), settings);
  co_await domains.init(); // also leaves the chosen endpoint cached, as after any earlier run
  ApiClient api(ApiContext{domains, secure, Clock::system(),
                           FileLog(paths.debugLogFile(), FileLog::Stamp::Micro),
                           settings.uploadEndpoint});
  DeviceFingerprint fingerprint(*system);
  QTextStream err(stderr);
  try {
    const DeviceInfo device = co_await fingerprint.getDeviceInfo();
    // The millisecond clock gives each run its own name and e-mail, such as bench1700000000000, so
    // a backend that keeps its accounts can be used again.
    const QString name = QStringLiteral("bench%1").arg(QDateTime::currentMSecsSinceEpoch());
    const QString password = QStringLiteral("bench-pass-1");
    co_await api.registerUser(name, QStringLiteral("Бенчмарк"),
                              name + QStringLiteral("@bench.example"), password, {}, std::nullopt,
                              device.deviceId);
    const AuthResponse auth = AuthResponse::fromJson(co_await api.login(name, password));
    // Comes before the binding because the API client was given this same storage; tokens that
    // could not be stored end the run here, with nothing bound.
    if (!co_await secure.saveTokens(auth.accessToken, auth.refreshToken)) {
      err << "prepare: the tokens were not stored\n";
      co_return 1;
    }
    co_await api.bindDevice(device.deviceId, device.deviceName, QStringLiteral("computer"));
    QTextStream(stdout) << "prepared " << name << " in " << paths.appDataDir << Qt::endl;
    co_return 0;
  } catch (const std::exception &e) {
    err << "prepare: " << e.what() << "\n";
  }
  co_return 1;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("LiranoVPN"));
  QCoreApplication::setOrganizationName(QStringLiteral("Lirano"));
  // Only presence is tested: a variable set to an empty string passes. Exit code 2 keeps this case
  // apart from a failed setup.
  if (!qEnvironmentVariableIsSet("LIRANO_DATA_DIR") ||
      !qEnvironmentVariableIsSet("LIRANO_API_PRIMARY")) {
    QTextStream(stderr) << "prepare: set LIRANO_DATA_DIR and LIRANO_API_PRIMARY\n";
    return 2;
  }
  // Started from inside the event loop, because QCoreApplication::exit() has no effect before
  // exec(): a setup that finished without suspending would otherwise leave the loop running.
  QTimer::singleShot(0, [] {
    // The task is a parameter, not a capture, so it lives in the coroutine's frame until awaited,
    // after the lambda itself is gone.
    [](QCoro::Task<int> task) -> QCoro::Task<> {
      QCoreApplication::exit(co_await std::move(task));
    }(prepare());
  });
  return app.exec();
}
