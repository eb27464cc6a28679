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

#include <QRegularExpression>

namespace lirano::cli {
namespace {

const char *const kUsage =
    "usage: lirano-cli api GET|POST|PUT|DELETE PATH [JSON]\n"
    "  e.g. lirano-cli api GET /auth/me\n"
    "       lirano-cli api POST /promo-codes/apply '{\"code\": \"SPRING\"}'\n";

// Member names that hold secrets, in any spelling: access_token, accessToken, Authorization,
// password, connection_key, ...
bool isSecretKey(const std::string &key) {
  // Case and separators are dropped first, so "Access-Token" and "access_token" both become
  // "accesstoken" and match "token". The first four words match anywhere in the name, so
  // "token_type" counts as secret too; "connectionkey" has to be the whole name.
  QString k = QString::fromStdString(key).toLower();
  k.remove(QLatin1Char('_')).remove(QLatin1Char('-'));
  return k.contains(QLatin1String("token")) || k.contains(QLatin1String("password")) ||
         k.contains(QLatin1String("secret")) || k.contains(QLatin1String("authorization")) ||
         k == QLatin1String("connectionkey");
}

// Hides secrets by their shape and by the stored tokens' exact values, wherever they appear.
class Masker {
public:
  // Values under 8 characters are left out: replacing a short one would blank unrelated text, and
  // an empty one would match at every position.
  void addKnown(const std::optional<QString> &secret) {
    if (secret && secret->size() >= 8)
      m_known.append(*secret);
  }

  QString text(QString value) const {
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[^\\s\"'<>,;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Three base64url parts joined by dots, the first starting with "eyJ"; the last part may be
    // empty.
    static const QRegularExpression jwt(
        QStringLiteral("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*"));
    static const QRegularExpression vless(QStringLiteral("vless://[^\\s\"'<>]*"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Exact values go first, while the text is still unchanged. The patterns can run over the
    // result: "Bearer <hidden>" is not matched again, because the bearer pattern stops at "<".
    for (const QString &secret : m_known)
      value.replace(secret, QStringLiteral("<hidden>"));
    // The captured prefix is put back, so "Bearer abc" becomes "Bearer <hidden>" and the kind of
    // secret stays visible.
    value.replace(bearer, QStringLiteral("\\1<hidden>"));
    value.replace(jwt, QStringLiteral("<hidden>"));
    value.replace(vless, QStringLiteral("vless://<hidden>"));
    return value;
  }

  // Secret members and secret-shaped values anywhere in the answer. The answer's depth is
  // bounded when it is parsed, so this walk is too.
  void json(Json &value) const {
    if (value.is_object()) {
      for (auto it = value.begin(); it != value.end(); ++it) {
        // Only a string is replaced as a whole. An object or list under a secret name is walked
        // like any other, and numbers, booleans and nulls stay as they are.
        if (isSecretKey(it.key()) && it->is_string())
          *it = "<hidden>";
        else
          json(*it);
      }
    } else if (value.is_array()) {
      for (auto &item : value)
        json(item);
    } else if (value.is_string()) {
      value = text(QString::fromStdString(value.get<std::string>())).toStdString();
    }
  }

  // Works on its own copy, so the caller's response keeps its real values. Null gives an empty
  // string, not the word "null".
  QString show(Json value) const {
    json(value);
    return value.is_null() ? QString() : dumpJson(value, 2);
  }

private:
  QStringList m_known;
};

// The answer as it can be shown: masked JSON, or what it is when it is not JSON.
QString showAnswer(const Masker &masker, const ApiResponse &response) {
  // Past this point the data is null although the body is not blank. The body is then described by
  // size and type, and its text is not printed.
  if (!response.data.is_null() || response.rawBody.trimmed().isEmpty())
    return masker.show(response.data);
  const QString type = response.contentType.isEmpty() ? QStringLiteral("unknown")
                                                      : QString::fromLatin1(response.contentType);
  const QString what =
      jsonNestsTooDeep(response.rawBody)
          ? QStringLiteral("answer nested deeper than %1 levels").arg(kMaxJsonDepth)
          : QStringLiteral("answer is not JSON");
  return masker.text(
      QStringLiteral("%1: %2 bytes, type %3").arg(what).arg(response.rawBody.size()).arg(type));
}

QCoro::Task<int> runApi(QStringList args) {
  // Exit codes: 2 for wrong arguments, 0 for a successful request, 1 for a failed one.
  if (args.size() < 2 || args.size() > 3) {
    err() << kUsage;
    co_return 2;
  }
  // Upper-casing lets "get" pass as GET; the list below is compared with the upper-case form.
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
    // For "/a?x=1&y" the path is "/a" and the pairs are x with "1" and y with an empty value. A
    // pair is cut at its first "=", so "k=a=b" gives k the value "a=b". Percent codes are decoded
    // after the cut, so an encoded "&" or "=" stays inside its value, and a "+" stays a plus.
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

  // All argument checks are done by now, so a mistyped command creates no folders and opens no
  // store. The objects below are built in order of need, each from earlier ones; being locals they
  // are destroyed in reverse, the client before the storage and domains it was given.
  const Paths paths = Paths::detect();
  paths.ensureFolders();
  const BuildSettings settings = BuildSettings::fromEnvironment();
  PreferenceStore store(paths.preferencesFile());
  QtProcessRunner runner;
  auto system = SystemCommands::create(runner);
  const QString keyFile = paths.appDataDir + QStringLiteral("/seal.key");
  std::unique_ptr<SealKeyProvider> keys;
  // With the variable set, even to an empty value, the sealing key comes from the key file
  // provider instead of the keychain one.
  if (qEnvironmentVariableIsSet("LIRANO_DATA_DIR"))
    keys = std::make_unique<KeyFileKeyProvider>(keyFile);
  else
    keys = std::make_unique<KeychainKeyProvider>(settings.keychainService, keyFile);
  SecureStorage secure(store, *system, *keys,
                       ScrambleConstants{settings.scramblePrefix, settings.scrambleSuffix,
                                         settings.scrambleFallbackId});
  DomainManager domains(store, Clock::system(), settings);
  // The endpoint choice has to finish before the client sends its request.
  co_await domains.init();
  ApiClient api(ApiContext{domains, secure, Clock::system(),
                           FileLog(paths.debugLogFile(), FileLog::Stamp::Micro),
                           settings.uploadEndpoint});

  Masker masker;
  // Read before the request is sent, so the masker knows these values for the answer and for the
  // error texts alike.
  masker.addKnown(co_await secure.getAccessToken());
  masker.addKnown(co_await secure.getRefreshToken());
  try {
    const ApiResponse response = co_await api.send(std::move(request));
    out() << "HTTP " << response.status << "\n" << showAnswer(masker, response) << "\n";
    co_return 0;
  } catch (const ApiFailure &failure) {
    // An error that came with an answer is printed to standard output just like a success; only
    // the exit code differs. For badResponse the status line already tells what happened, so other
    // kinds alone add a message on standard error.
    if (failure.response()) {
      const ApiResponse &response = *failure.response();
      out() << "HTTP " << response.status << "\n" << showAnswer(masker, response) << "\n";
      if (failure.kind() != FailureKind::badResponse)
        err() << "api: " << masker.text(failure.message()) << "\n";
    } else {
      // Without an answer there is no status to print, so the failure's kind takes its place on
      // standard error.
      err() << "api: " << toString(failure.kind()) << ": " << masker.text(failure.message())
            << "\n";
    }
  } catch (const std::exception &e) {
    err() << "api: " << masker.text(QString::fromUtf8(e.what())) << "\n";
  }
  co_return 1;
}

} // namespace

LIRANO_CLI_COMMAND(api, "api",
                   QStringLiteral("send one request through the app's pipeline with the stored "
                                  "tokens and print the status and body"),
                   runApi);

} // namespace lirano::cli
