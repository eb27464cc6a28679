#pragma once

#include "core/logging/file_log.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <optional>
#include <utility>

namespace lirano {

// Where a failure that is ignored on purpose is still said: one console line under the area's
// category and, when there is one, one line in vpn_debug.log. A plain value (the category is a
// static, the file log a path and a clock), so a coroutine can keep a copy past its owner.
struct FailureLog {
  const QLoggingCategory &(*category)();
  QString area; // the line's prefix: "VPN", "AUTH", ...
  std::optional<FileLog> file = std::nullopt;
};

// The text of the exception being handled, on one line, with VLESS links and bearer tokens
// masked. Only inside a catch block.
QString currentFailureText();

// Writes "<area>: <what> failed: <reason>" to the console and vpn_debug.log.
void logFailure(const FailureLog &log, const QString &what, const QString &reason);

// For a catch block that ignores on purpose: says what was being done and why it failed.
inline void logCaught(const FailureLog &log, const char *what) {
  logFailure(log, QString::fromUtf8(what), currentFailureText());
}

// Try, and on failure log one line and go on. True when `fn` returned normally.
template <typename Fn> bool tryOrLog(const FailureLog &log, const char *what, Fn &&fn) {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (...) {
    logCaught(log, what);
    return false;
  }
}

// The coroutine form: awaits `task`; true when it ended without a failure.
QCoro::Task<bool> tryOrLog(FailureLog log, const char *what, QCoro::Task<> task);

// The coroutine form for a value: nothing when the task failed.
template <typename T>
QCoro::Task<std::optional<T>> tryOrLog(FailureLog log, const char *what, QCoro::Task<T> task) {
  try {
    co_return co_await std::move(task);
  } catch (...) {
    logCaught(log, what);
  }
  co_return std::nullopt;
}

} // namespace lirano
