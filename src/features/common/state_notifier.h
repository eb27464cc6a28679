#pragma once

#include <QObject>

#include <utility>

namespace lirano {

// The signal half of every controller (templates cannot carry signals themselves).
class NotifierBase : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

signals:
  // The state record was replaced.
  void changed();
};

// A controller owns one immutable state record, replaces it whole on every change and emits
// one changed() signal.
template <typename S> class StateNotifier : public NotifierBase {
public:
  explicit StateNotifier(S initial = S{}, QObject *parent = nullptr)
      : NotifierBase(parent), m_state(std::move(initial)) {}

  const S &state() const { return m_state; }

protected:
  void setState(S next) {
    m_state = std::move(next);
    emit changed();
  }

private:
  S m_state;
};

} // namespace lirano
