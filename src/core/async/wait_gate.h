#pragma once

#include "core/async/clock.h"

#include <QCoroTask>
#include <QObject>

namespace lirano {

// A one-shot gate a coroutine can wait on: whoever opens it first decides the outcome, later
// openings are ignored. Lets one wait combine a signal with a Clock time-out.
class WaitGate : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  void open(bool ok);
  bool isOpen() const { return m_open; }
  bool result() const { return m_result; }

  // Waits until the gate opens or `limit` of `clock` time passes; true when it was opened with
  // true before the limit.
  QCoro::Task<bool> wait(Clock &clock, Millis limit);
  // Waits without a limit.
  QCoro::Task<bool> wait();

signals:
  void opened(bool ok);

private:
  bool m_open = false;
  bool m_result = false;
};

} // namespace lirano
