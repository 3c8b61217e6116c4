#pragma once
// Nested waits: Qt's event loop run inside the current one until something ends it or a deadline
// passes. Windows paint and the window system is answered meanwhile; nothing here decides what
// the events that arrive do.

#include <functional>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace ferrowick {

class NestedWait {
 public:
  // run's time-out for a wait that only end() or a signal ends.
  static constexpr int NO_DEADLINE = -1;

  NestedWait() = default;
  NestedWait(const NestedWait&) = delete;
  NestedWait& operator=(const NestedWait&) = delete;

  // The wait ends when `sender` emits `signal` (before run too).
  template <typename Sender, typename Signal>
  void end_on(const Sender* sender, Signal signal) {
    QObject::connect(sender, signal, &loop_, [this] { end(); });
  }
  // Ends the running wait; an end before run makes run return at once.
  void end();
  // Runs Qt's loop (all events, user input included) until end() or `timeout_ms` have passed
  // (NO_DEADLINE: no time-out). Returns at once when the wait has ended already.
  void run(int timeout_ms, Qt::TimerType timer = Qt::PreciseTimer);

 private:
  QEventLoop loop_;
  bool ended_ = false;
};

// Names `wait` in `slot` while it lives, then what the slot named before: whoever ends "the
// current wait" ends the innermost one. A wait that nothing should end from there names nullptr.
class CurrentWait {
 public:
  CurrentWait(NestedWait*& slot, NestedWait* wait);
  ~CurrentWait();
  CurrentWait(const CurrentWait&) = delete;
  CurrentWait& operator=(const CurrentWait&) = delete;

 private:
  NestedWait*& slot_;
  NestedWait* outer_;
};

// Runs Qt's loop until `done` gives true or `timeout_ms` have passed, asking every 5 ms.
void spin_until(const std::function<bool()>& done, int timeout_ms);

}  // namespace ferrowick
