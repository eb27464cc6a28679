#include "core/update/update_checker.h"

#include "core/api/api_client.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"

#include <QRegularExpression>

namespace lirano {

UpdateChecker::UpdateChecker(ApiClient &api, QString runningVersion)
    : m_api(api), m_running(std::move(runningVersion)) {}

int UpdateChecker::_compareVersions(const QString &a, const QString &b) {
  static const QRegularExpression plainInteger(QStringLiteral("^[+-]?[0-9]+$"));
  const auto numbers = [](const QString &text) {
    QList<qint64> out;
    for (const QString &piece : text.split(QLatin1Char('.'))) {
      bool ok = false;
      const qint64 n = plainInteger.match(piece).hasMatch() ? piece.toLongLong(&ok) : 0;
      out.append(ok ? n : 0);
    }
    return out;
  };
  const QList<qint64> x = numbers(a);
  const QList<qint64> y = numbers(b);
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    const qint64 p = x.value(i, 0);
    const qint64 q = y.value(i, 0);
    if (p != q)
      return p < q ? -1 : 1;
  }
  return 0;
}

std::optional<UpdateInfo> UpdateChecker::evaluate(const QString &running, const Json &answer) {
  wire::requireObject(answer, "ответ о версии");
  const Json *windows = wire::optObject(answer, "windows");
  if (!windows)
    return std::nullopt;
  UpdateInfo info;
  info.currentVersion = running;
  info.latestVersion = wire::optString(*windows, "latest").value_or(running);
  const QString minSupported = wire::optString(*windows, "min_supported").value_or(running);
  info.downloadUrl = wire::optString(*windows, "url").value_or(QString());
  info.changelog = wire::optString(*windows, "changelog").value_or(QString());
  if (_compareVersions(running, minSupported) < 0) {
    info.isMandatory = true;
    return info;
  }
  if (_compareVersions(running, info.latestVersion) >= 0)
    return std::nullopt;
  return info;
}

QCoro::Task<std::optional<UpdateInfo>> UpdateChecker::check() {
  const QString running = m_running;
  try {
    const Json answer = co_await m_api.getAppVersion();
    co_return evaluate(running, answer);
  } catch (const std::exception &e) {
    qCInfo(lcApi).noquote() << QStringLiteral("UpdateChecker: %1").arg(QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

} // namespace lirano
