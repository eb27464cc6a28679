#pragma once

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <functional>
#include <memory>

namespace lirano {

// The tasks an owner starts without waiting for them. Each is held until it ends; a failure
// that leaves one is caught and logged under the owner's category and prefix, never thrown at
// the event loop. Cancelling (by hand or when the scope, with its owner, goes) is cooperative:
// coroutines cannot be cut off mid-wait, so a running task ends at its own pace, its failure
// is still caught but no longer logged, and nothing new starts. A task that must not outlive its
// owner checks `token()` (or a QPointer to the owner) after each wait.
class TaskScope {
public:
  // `category` must outlive the scope (a Q_LOGGING_CATEGORY does); `owner` prefixes the lines.
  TaskScope(const QLoggingCategory &category, QString owner);
  ~TaskScope();
  TaskScope(const TaskScope &) = delete;
  TaskScope &operator=(const TaskScope &) = delete;

  // Takes a task that already runs; `what` names it in the failure line.
  void start(QCoro::Task<> task, const char *what = "background step");
  // Starts the task only while the scope is not cancelled (the call is made then).
  void start(const std::function<QCoro::Task<>()> &make, const char *what = "background step");

  void cancel();
  bool cancelled() const { return m_state->cancelled; }
  // Tasks started and not yet ended.
  int running() const { return m_state->running; }

  struct State {
    const QLoggingCategory *category;
    QString owner;
    bool cancelled = false;
    int running = 0;
  };

  // Shared with the tasks: true once the scope is cancelled or gone.
  class Token {
  public:
    bool cancelled() const { return m_state->cancelled; }

  private:
    friend class TaskScope;
    explicit Token(std::shared_ptr<const State> state) : m_state(std::move(state)) {}
    std::shared_ptr<const State> m_state;
  };
  Token token() const { return Token(m_state); }

private:
  static QCoro::Task<> guard(std::shared_ptr<State> state, QCoro::Task<> task, const char *what);

  std::shared_ptr<State> m_state;
};

} // namespace lirano
