// The nested waits under every wait of the real backend: what ends them, and what they leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "platform/qt/qt_wait.h"

namespace ferrowick {
namespace {

// Ends `wait` after 10 s and says so: a wait that should have ended by then did not.
struct Watchdog {
  // The callback holds references to both this object and the wait, so declare the watchdog after
  // its wait: it is then destroyed first, and its timer takes the connection with it.
  explicit Watchdog(NestedWait& wait) {
    QObject::connect(&timer, &QTimer::timeout, [this, &wait] {
      fired = true;
      wait.end();
    });
    timer.setSingleShot(true);
    timer.start(10000);
  }
  QTimer timer;
  bool fired = false;
};

TEST(NestedWaitTest, TheDeadlineEndsAWaitThatNothingElseEnds) {
  constexpr int TIMEOUT_MS = 200;
  // Qt keeps coarse timers within 5 % of their interval, either way.
  for (const auto& [type, percent] : {std::pair{Qt::PreciseTimer, 100}, {Qt::CoarseTimer, 95}}) {
    NestedWait wait;
    QElapsedTimer elapsed;
    elapsed.start();
    wait.run(TIMEOUT_MS, type);
    // Compared in nanoseconds because whole milliseconds would round down. The coarse case needs
    // 200 ms * 95 / 100 = 190 ms. The product reaches 20,000,000,000 before the division, hence
    // the 64-bit start.
    EXPECT_GE(elapsed.nsecsElapsed(), int64_t{TIMEOUT_MS} * 1000000 * percent / 100) << type;
  }
}

TEST(NestedWaitTest, EndAndTheSignalsGivenEndTheWaitAndEventsRunMeanwhile) {
  struct Case {
    const char* what;
    bool by_signal;
  };
  for (const Case& c : {Case{"end()", false}, Case{"a signal", true}}) {
    SCOPED_TRACE(c.what);
    NestedWait wait;
    Watchdog watchdog(wait);
    bool event_ran = false;
    // Due at 10 ms, well before the ender's 50 ms, so it has run by the end only if the wait
    // delivers events.
    QTimer::singleShot(10, [&] { event_ran = true; });
    QTimer ender;
    ender.setSingleShot(true);
    if (c.by_signal) {
      wait.end_on(&ender, &QTimer::timeout);
    } else {
      QObject::connect(&ender, &QTimer::timeout, [&] { wait.end(); });
    }
    ender.start(50);
    wait.run(NestedWait::NO_DEADLINE);
    EXPECT_TRUE(event_ran);
    EXPECT_FALSE(watchdog.fired);
  }
}

TEST(NestedWaitTest, AnEndBeforeTheRunMakesTheRunReturnAtOnce) {
  NestedWait wait;
  Watchdog watchdog(wait);
  bool event_ran = false;
  // Already due when run() is called: a single turn of the loop could deliver it, which would
  // expose a run that did not return at once.
  QTimer::singleShot(0, [&] { event_ran = true; });
  wait.end();
  wait.run(NestedWait::NO_DEADLINE);
  EXPECT_FALSE(watchdog.fired);
  EXPECT_FALSE(event_ran);  // the loop did not run
  spin_until([&] { return event_ran; }, 1000);
  EXPECT_TRUE(event_ran);
}

TEST(NestedWaitTest, CurrentWaitNamesTheInnermostWaitAndThenTheOneBefore) {
  NestedWait* current = nullptr;
  NestedWait outer;
  NestedWait inner;
  {
    const CurrentWait as_outer(current, &outer);
    EXPECT_EQ(current, &outer);
    {
      const CurrentWait as_inner(current, &inner);
      EXPECT_EQ(current, &inner);
      {
        // A null wait can be made current too; leaving its scope must bring back inner, not outer.
        const CurrentWait hidden(current, nullptr);
        EXPECT_EQ(current, nullptr);
      }
      EXPECT_EQ(current, &inner);
    }
    EXPECT_EQ(current, &outer);
  }
  EXPECT_EQ(current, nullptr);
}

TEST(NestedWaitTest, SpinUntilEndsWhenDoneHoldsOrAtItsTimeOut) {
  bool flag = false;
  // Only the event loop can set the flag, so spin_until has to process events as well as ask. The
  // 10 s limit is just a ceiling.
  QTimer::singleShot(30, [&] { flag = true; });
  QElapsedTimer elapsed;
  elapsed.start();
  spin_until([&] { return flag; }, 10000);
  EXPECT_TRUE(flag);
  EXPECT_LT(elapsed.elapsed(), 10000);

  elapsed.restart();
  int asked = 0;
  spin_until(
      [&] {
        ++asked;
        return false;
      },
      100);
  EXPECT_GE(elapsed.elapsed(), 100);
  EXPECT_GE(asked, 2);  // asked again between the steps
}

}  // namespace
}  // namespace ferrowick
