// lirano-cli api METHOD PATH [JSON]: one request through the app's full pipeline (endpoint
// choice, stored tokens with refresh, retries, request log), printing the status and the body.
// Tokens, passwords and VPN links in the answer are masked.

#include "cli/cli_command.h"
#include "core/api/api_client.h"
#include "core/api/domain_manager.h"
#include "core/logging/file_log.h"
#include "core/platform/paths.h"
#include "core/platform/process_runner.h"
#include "core/platform/system_commands.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/build_settings.h"

namespace lirano::cli {
namespace {

const char *const kUsage =
    "usage: lirano-cli api GET|POST|PUT|DELETE PATH [JSON]\n"
    "  e.g. lirano-cli api GET /auth/me\n"
    "       lirano-cli api POST /promo-codes/apply '{\"code\": \"SPRING\"}'\n";

bool isSecretKey(const std::string &key) {
  return key == "password" || key == "connection_key" || key == "old_password" ||
         key == "new_password" ||
         (key.size() >= 6 && key.compare(key.size() - 6, 6, "_token") == 0);
}

// Masks secret members anywhere in the answer.
void mask(Json &value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (isSecretKey(it.key()) && it->is_string())
        *it = "<hidden>";
      else
        mask(*it);
    }
  } else if (value.is_array()) {
    for (auto &item : value)
      mask(item);
  }
}

QString show(Json value) {
  mask(value);
  return value.is_null() ? QString() : dumpJson(value, 2);
}

QCoro::Task<int> runApi(QStringList args) {
  if (args.size() < 2 || args.size() > 3) {
    err() << kUsage;
    co_return 2;
  }
  const QByteArray method = args[0].toUpper().toLatin1();
  const QString path = args[1];
  if (!QList<QByteArray>{"GET", "POST", "PUT", "DELETE"}.contains(method) ||
      !path.startsWith(QLatin1Char('/'))) {
    err() << kUsage;
    co_return 2;
  }
  ApiRequest request;
  request.method = method;
  // The query stays part of the path given; the pipeline sends it as written.
  const qsizetype q = path.indexOf(QLatin1Char('?'));
  request.path = q < 0 ? path : path.left(q);
  if (q >= 0) {
    for (const QString &pair : path.mid(q + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
      const qsizetype eq = pair.indexOf(QLatin1Char('='));
      request.addQuery(QUrl::fromPercentEncoding(pair.left(eq < 0 ? pair.size() : eq).toUtf8()),
                       eq < 0 ? QString() : QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
    }
  }
  if (args.size() == 3) {
    auto body = parseJson(args[2]);
    if (!body) {
      err() << "api: the body is not valid JSON\n" << kUsage;
      co_return 2;
    }
    request.body = std::move(*body);
  }

  const Paths paths = Paths::detect();
  paths.ensureFolders();
  const BuildSettings settings = BuildSettings::fromEnvironment();
  PreferenceStore store(paths.preferencesFile());
  QtProcessRunner runner;
  auto system = SystemCommands::create(runner);
  const QString keyFile = paths.appDataDir + QStringLiteral("/seal.key");
  std::unique_ptr<SealKeyProvider> keys;
  if (qEnvironmentVariableIsSet("LIRANO_DATA_DIR"))
    keys = std::make_unique<KeyFileKeyProvider>(keyFile);
  else
    keys = std::make_unique<KeychainKeyProvider>(settings.keychainService, keyFile);
  SecureStorage secure(store, *system, *keys,
                       ScrambleConstants{settings.scramblePrefix, settings.scrambleSuffix,
                                         settings.scrambleFallbackId});
  DomainManager domains(store, Clock::system(), settings);
  co_await domains.init();
  ApiClient api(ApiContext{domains, secure, Clock::system(),
                           FileLog(paths.debugLogFile(), FileLog::Stamp::Micro),
                           settings.uploadEndpoint});

  try {
    const ApiResponse response = co_await api.send(std::move(request));
    out() << "HTTP " << response.status << "\n" << show(response.data) << "\n";
    co_return 0;
  } catch (const ApiFailure &failure) {
    if (failure.status()) {
      out() << "HTTP " << *failure.status() << "\n" << show(failure.body()) << "\n";
    } else {
      err() << "api: " << toString(failure.kind()) << ": " << failure.message() << "\n";
    }
  }
  co_return 1;
}

} // namespace

LIRANO_CLI_COMMAND(api, "api",
                   QStringLiteral("send one request through the app's pipeline with the stored "
                                  "tokens and print the status and body"),
                   runApi);

} // namespace lirano::cli
