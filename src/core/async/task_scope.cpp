#include "core/async/task_scope.h"

namespace lirano {

namespace {

void logFailure(const TaskScope::State &state, const char *what, const QString &reason) {
  if (state.cancelled)
    return; // the owner is gone or no longer cares
  qCWarning((*state.category)).noquote()
      << QStringLiteral("%1: %2 failed: %3").arg(state.owner, QString::fromUtf8(what), reason);
}

} // namespace

TaskScope::TaskScope(const QLoggingCategory &category, QString owner)
    : m_state(std::make_shared<State>(State{&category, std::move(owner)})) {}

TaskScope::~TaskScope() {
  cancel();
}

void TaskScope::cancel() {
  m_state->cancelled = true;
}

void TaskScope::start(QCoro::Task<> task, const char *what) {
  // The guard holds the task and the shared state; it ends on its own, after the scope if need be.
  guard(m_state, std::move(task), what);
}

void TaskScope::start(const std::function<QCoro::Task<>()> &make, const char *what) {
  if (m_state->cancelled || !make)
    return;
  try {
    start(make(), what);
  } catch (const std::exception &e) {
    logFailure(*m_state, what, QString::fromUtf8(e.what()));
  } catch (...) {
    logFailure(*m_state, what, QStringLiteral("unknown failure"));
  }
}

QCoro::Task<> TaskScope::guard(std::shared_ptr<State> state, QCoro::Task<> task, const char *what) {
  ++state->running;
  try {
    co_await std::move(task);
  } catch (const std::exception &e) {
    logFailure(*state, what, QString::fromUtf8(e.what()));
  } catch (...) {
    logFailure(*state, what, QStringLiteral("unknown failure"));
  }
  --state->running;
}

} // namespace lirano
