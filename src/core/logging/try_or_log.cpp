/*
 * Turns a caught exception into one log line and lets the caller go on. The coroutine tryOrLog
 * awaits the task and, in its catch block, calls logCaught, which takes the text from
 * currentFailureText and passes it to logFailure for the console and the optional file.
 */
#include "core/logging/try_or_log.h"

#include <QRegularExpression>

#include <exception>

namespace lirano {

namespace {

// A failure's text may quote what it failed on; links and tokens never reach a log.
QString masked(QString text) {
  static const QRegularExpression link(QStringLiteral(R"((vless|vmess|trojan|ss)://\S+)"),
                                       QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression bearer(QStringLiteral(R"(Bearer\s+\S+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  text.replace(link, QStringLiteral("\\1://***"));
  text.replace(bearer, QStringLiteral("Bearer ***"));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

} // namespace

QString currentFailureText() {
  try {
    // Rethrows the exception being handled to learn its type; with none being handled this would
    // terminate the program.
    throw;
  } catch (const std::exception &e) {
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("unknown failure") : masked(text);
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

void logFailure(const FailureLog &log, const QString &what, const QString &reason) {
  // The three-argument arg() fills the places in one pass, so a "%1" inside a reason stays as it
  // is.
  const QString line = QStringLiteral("%1: %2 failed: %3").arg(log.area, what, reason);
  qCWarning(log.category()).noquote() << line;
  if (log.file)
    log.file->write(line);
}

QCoro::Task<bool> tryOrLog(FailureLog log, const char *what, QCoro::Task<> task) {
  try {
    co_await std::move(task);
    co_return true;
  } catch (...) {
    logCaught(log, what);
  }
  co_return false;
}

} // namespace lirano
