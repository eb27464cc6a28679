#pragma once

#include <QCoroTask>
#include <QObject>

namespace lirano {

// A one-shot event that any number of coroutines can wait for: a load that others must see
// finished, one shared run of an operation. Keep it alive (shared_ptr) while anyone waits.
class Latch : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  bool isOpen() const { return m_open; }
  // Opens the latch and wakes every waiter; later calls do nothing.
  void open();
  // Completes at once when open.
  QCoro::Task<> wait();

signals:
  void opened();

private:
  bool m_open = false;
};

} // namespace lirano
