/*
 * Runs Qt's event loop inside the caller until end() or a deadline quits it. end() leaves ended_
 * set, so that wait cannot run again, while a time-out leaves it clear.
 */
#include "platform/qt/qt_wait.h"

#include <utility>

#include <QElapsedTimer>

namespace ferrowick {

namespace {

// How often spin_until asks again.
constexpr int SPIN_STEP_MS = 5;

}  // namespace

void NestedWait::end() {
  ended_ = true;
  loop_.quit();
}

void NestedWait::run(int timeout_ms, Qt::TimerType timer) {
  // Quitting a loop that is not running has no effect, so an early end() is known only by this
  // flag.
  if (ended_) return;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(timer);
  QObject::connect(&deadline, &QTimer::timeout, &loop_, &QEventLoop::quit);
  if (timeout_ms != NO_DEADLINE) deadline.start(timeout_ms);
  loop_.exec();
}

CurrentWait::CurrentWait(NestedWait*& slot, NestedWait* wait)
    : slot_(slot), outer_(std::exchange(slot, wait)) {}

CurrentWait::~CurrentWait() { slot_ = outer_; }

void spin_until(const std::function<bool()>& done, int timeout_ms) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < timeout_ms) {
    NestedWait step;
    step.run(SPIN_STEP_MS);
  }
}

}  // namespace ferrowick
