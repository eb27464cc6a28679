#include "features/desktop/diagnostics_report.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/storage/secure_storage.h"
#include "core/util/zip_writer.h"
#include "features/common/key_cache.h"
#include "features/desktop/desktop_keys.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace lirano {

namespace {

constexpr qint64 kMaxLogBytes = qint64{2} * 1024 * 1024; // the newest part of each log

bool isSecretName(const std::string &raw) {
  QString name = QString::fromStdString(raw).toLower();
  name.replace(u'-', u'_');
  static const QStringList exact{QStringLiteral("uuid"),     QStringLiteral("key"),
                                 QStringLiteral("short_id"), QStringLiteral("psk"),
                                 QStringLiteral("auth"),     QStringLiteral("auth_str")};
  if (exact.contains(name))
    return true;
  return name.endsWith(QLatin1String("_key")) || name.endsWith(QLatin1String("_keys")) ||
         name.contains(QLatin1String("password")) || name.contains(QLatin1String("secret")) ||
         name.contains(QLatin1String("token")) || name.startsWith(QLatin1String("short_id"));
}

Json maskValue(const Json &value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto &item : value)
      out.push_back(item.is_structured() ? maskValue(item) : Json(toStd(diagnostics::masked)));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
      out[it.key()] = maskValue(it.value());
    return out;
  }
  return toStd(diagnostics::masked);
}

QByteArray readTail(const QString &path, qint64 maxBytes) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  const qint64 size = f.size();
  if (size > maxBytes) {
    f.seek(size - maxBytes);
    QByteArray bytes = f.readAll();
    // Start at a whole line.
    const qsizetype nl = bytes.indexOf('\n');
    return nl >= 0 ? bytes.mid(nl + 1) : bytes;
  }
  return f.readAll();
}

} // namespace

namespace diagnostics {

Json maskConfig(Json config) {
  if (config.is_object()) {
    for (auto it = config.begin(); it != config.end(); ++it) {
      if (isSecretName(it.key()))
        it.value() = maskValue(it.value());
      else
        it.value() = maskConfig(it.value());
    }
  } else if (config.is_array()) {
    for (auto &item : config)
      item = maskConfig(item);
  }
  return config;
}

QString scrubText(QString text, const QStringList &secrets) {
  // Longest first, so a secret that contains another is replaced whole.
  QStringList sorted = secrets;
  std::sort(sorted.begin(), sorted.end(),
            [](const QString &a, const QString &b) { return a.size() > b.size(); });
  for (const QString &secret : sorted)
    if (secret.size() >= 6)
      text.replace(secret, masked);
  static const QRegularExpression links(QStringLiteral(R"((vless|vmess|trojan|ss)://[^\s"']+)"),
                                        QRegularExpression::CaseInsensitiveOption);
  text.replace(links, QStringLiteral("\\1://") + masked);
  static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)[^\s"']+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  text.replace(bearer, QStringLiteral("\\1") + masked);
  return text;
}

QString tailOfFile(const QString &path, int maxLines, const QStringList &secrets, qint64 maxBytes) {
  const QString text = QString::fromUtf8(readTail(path, maxBytes));
  QStringList lines = text.split(u'\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
    lines.removeLast();
  if (lines.size() > maxLines)
    lines = lines.mid(lines.size() - maxLines);
  return scrubText(lines.join(u'\n'), secrets);
}

QList<QPair<QString, QString>> reportSettings(const PreferenceStore &store) {
  const auto boolText = [&](const QString &key, bool fallback) {
    return store.getBool(key).value_or(fallback) ? QStringLiteral("да") : QStringLiteral("нет");
  };
  const auto listText = [&](const QString &key) {
    return store.getStringList(key).value_or(QStringList{}).join(QStringLiteral(", "));
  };
  return {
      {keys::bypassRu, boolText(keys::bypassRu, true)},
      {keys::bypassDomains, listText(keys::bypassDomains)},
      {keys::blockedDomains, listText(keys::blockedDomains)},
      {keys::autoFallback, boolText(keys::autoFallback, true)},
      {keys::adBlocking, boolText(keys::adBlocking, false)},
      {keys::strictRoute, boolText(keys::strictRoute, false)},
      {keys::processTunnelMode, QString::number(store.getInt(keys::processTunnelMode).value_or(0))},
      {keys::processTunnelApps, listText(keys::processTunnelApps)},
      {keys::cascadeEnabled, boolText(keys::cascadeEnabled, true)},
      {keys::cascadeCountry,
       store.getString(keys::cascadeCountry).value_or(QStringLiteral("auto"))},
      {keys::selectedRegion, store.getString(keys::selectedRegion).value_or(QString())},
      {keys::workingApiDomain, store.getString(keys::workingApiDomain).value_or(QString())},
      {keys::startMinimized, boolText(keys::startMinimized, false)},
      {keys::connectOnStart, boolText(keys::connectOnStart, false)},
  };
}

QCoro::Task<QStringList> knownSecrets(SecureStorage &secure, const PreferenceStore &store) {
  QStringList out;
  const auto add = [&out](const std::optional<QString> &v) {
    if (v && !v->isEmpty())
      out.append(*v);
  };
  try {
    add(co_await secure.getAccessToken());
    add(co_await secure.getRefreshToken());
    add(co_await KeyCache(secure).link());
    add(co_await secure.readEntry(keys::windowsMainConnectionKey));
  } catch (...) {
    logCaught(FailureLog{&lcUi, QStringLiteral("DIAGNOSTICS")}, "reading the secrets to scrub");
    // What could be read is still scrubbed; the link and token patterns catch the rest.
  }
  for (const QString &key : {keys::fallbackConnectionKey, keys::mainConnectionKey,
                             keys::authTokenForNative, keys::refreshTokenForNative})
    add(store.getString(key));
  co_return out;
}

DiagnosticsReport collectReport(const Paths &paths, const PreferenceStore &store,
                                const QStringList &secrets, QString version, QString osName,
                                QDateTime created, QList<QPair<QString, QString>> extraSettings) {
  DiagnosticsReport report;
  report.version = std::move(version);
  report.osName = std::move(osName);
  report.created = std::move(created);
  const auto log = [&](const QString &file) {
    return scrubText(QString::fromUtf8(readTail(file, kMaxLogBytes)), secrets).toUtf8();
  };
  report.debugLog = log(paths.debugLogFile());
  report.healthLog = log(paths.healthLogFile());

  QFile config(paths.appDataDir + QStringLiteral("/sing-box-config.json"));
  if (config.open(QIODevice::ReadOnly)) {
    const auto parsed = parseJson(config.readAll());
    // A file that is not JSON cannot be masked field by field: it stays out.
    report.singBoxConfig =
        parsed ? QByteArray::fromStdString(maskConfig(*parsed).dump(2))
               : QByteArray("{\"note\": \"the configuration file could not be read as JSON\"}");
    report.singBoxConfig = scrubText(QString::fromUtf8(*report.singBoxConfig), secrets).toUtf8();
  }
  report.settings = reportSettings(store) + extraSettings;
  return report;
}

} // namespace diagnostics

QString DiagnosticsReport::aboutText() const {
  QString text;
  text += QStringLiteral("ЛираноVPN %1\n").arg(version);
  text += QStringLiteral("ОС: %1\n").arg(osName);
  text += QStringLiteral("Отчёт создан: %1\n\n").arg(created.toString(Qt::ISODate));
  text += QStringLiteral("Настройки:\n");
  for (const auto &[name, value] : settings)
    text += QStringLiteral("  %1 = %2\n").arg(name, value);
  return text;
}

QByteArray DiagnosticsReport::toZip() const {
  ZipWriter zip(created);
  zip.addFile(QStringLiteral("about.txt"), aboutText().toUtf8());
  zip.addFile(QStringLiteral("vpn_debug.log"), debugLog);
  zip.addFile(QStringLiteral("vpn_health.log"), healthLog);
  if (singBoxConfig)
    zip.addFile(QStringLiteral("sing-box-config.json"), *singBoxConfig);
  return zip.finish();
}

} // namespace lirano
