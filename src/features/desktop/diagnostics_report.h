#pragma once

#include "core/platform/paths.h"
#include "core/util/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lirano {

class PreferenceStore;
class SecureStorage;

// What a support report holds, already free of secrets.
struct DiagnosticsReport {
  QString version;
  QString osName;
  QDateTime created;
  QByteArray debugLog;                     // scrubbed
  QByteArray healthLog;                    // scrubbed
  std::optional<QByteArray> singBoxConfig; // masked; absent when there is none
  QList<QPair<QString, QString>> settings; // name, value

  // The zip archive: vpn_debug.log, vpn_health.log, sing-box-config.json, about.txt.
  QByteArray toZip() const;
  QString aboutText() const;
};

namespace diagnostics {

inline const QString masked = QStringLiteral("***");

// Every credential of a sing-box configuration replaced: uuids, passwords, public and private
// keys, short ids and anything named like a key, token or secret.
Json maskConfig(Json config);
// A log or any text with VLESS links, bearer tokens and the given secret values replaced.
QString scrubText(QString text, const QStringList &secrets);
// The last `maxLines` lines of a file (read from its last `maxBytes`), scrubbed; empty when the
// file cannot be read.
QString tailOfFile(const QString &path, int maxLines, const QStringList &secrets,
                   qint64 maxBytes = qint64{64} * 1024);
// The settings a report lists: the routing choices, the region and the app's own choices; no
// token, link or key is among them.
QList<QPair<QString, QString>> reportSettings(const PreferenceStore &store);
// The secret values this computer holds (tokens, connection keys), to be scrubbed from texts.
QCoro::Task<QStringList> knownSecrets(SecureStorage &secure, const PreferenceStore &store);

// Reads the logs and the configuration from disk and builds the report.
DiagnosticsReport collectReport(const Paths &paths, const PreferenceStore &store,
                                const QStringList &secrets, QString version, QString osName,
                                QDateTime created, QList<QPair<QString, QString>> extraSettings);

} // namespace diagnostics
} // namespace lirano
