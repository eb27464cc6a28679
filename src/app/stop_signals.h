#pragma once

#include <QObject>

class QSocketNotifier;

namespace lirano {

// A polite stop from the system (SIGTERM at logout or from a service manager, SIGINT, SIGHUP)
// reaches the event loop as `stopRequested`, so the program leaves through the same path as
// "Выйти" and a running engine is stopped with its interface, not left behind. The handler only
// writes a byte to a pipe; everything else happens on the event loop. POSIX only.
class StopSignals : public QObject {
  Q_OBJECT
public:
  explicit StopSignals(QObject *parent = nullptr);
  ~StopSignals() override;

signals:
  void stopRequested();

private:
  QSocketNotifier *m_notifier = nullptr;
};

} // namespace lirano
