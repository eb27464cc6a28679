#include "core/vpn/singbox_output.h"

#include <QRegularExpression>
#include <QStringList>

namespace lirano::singbox_output {

namespace {

bool keepLine(const QString &raw) {
  static const QRegularExpression ansi(QStringLiteral("\x1b\\[[0-9;]*m"));
  static const QRegularExpression level(
      QStringLiteral("\\b(TRACE|DEBUG|INFO|WARN|WARNING|ERROR|FATAL|PANIC)\\b"));
  // "[3827441467 12ms]": sing-box's tag of one connection.
  static const QRegularExpression connectionTag(
      QStringLiteral("\\[\\d+ [0-9.]+(?:ns|us|µs|ms|s|m|h)\\]"));
  static const QRegularExpression destination(
      QStringLiteral(
          "(?:inbound|outbound) (?:packet )?connection|connection (?:to|from)|dns: exchange"),
      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression lifecycle(
      QStringLiteral("\\b(?:started|closed|closing|stopped|listening)\\b"));

  QString line = raw;
  line.remove(ansi);
  if (line.trimmed().isEmpty())
    return false;
  if (connectionTag.match(line).hasMatch() || destination.match(line).hasMatch())
    return false;
  const auto m = level.match(line);
  if (!m.hasMatch())
    return true;
  const QString word = m.captured(1);
  if (word == QLatin1String("INFO"))
    return lifecycle.match(line).hasMatch();
  return word != QLatin1String("TRACE") && word != QLatin1String("DEBUG");
}

} // namespace

QString healthLogText(const QString &chunk) {
  QStringList kept;
  for (QString line : chunk.split(u'\n')) {
    while (line.endsWith(u'\r'))
      line.chop(1);
    if (keepLine(line))
      kept.append(line);
  }
  return kept.join(u'\n');
}

} // namespace lirano::singbox_output
