#pragma once
#include <cstdint>

#include "platform/date_time.h"

namespace ferrowick {

// The program's clock, injected by the backend: the Qt backend reads the system clocks, the sim
// backend a virtual clock that the test script advances.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds on a monotonic clock; only differences mean anything.
  virtual int64_t monotonic_ms() = 0;
  // The first reading of monotonic_ms() at which at least ms milliseconds will have passed since
  // this call. A clock that cuts a finer time to whole milliseconds adds one: the part of the
  // present millisecond that is already gone would otherwise count towards the wait.
  virtual int64_t deadline_after(int64_t ms) { return monotonic_ms() + ms; }
  // The current local date-time in whole seconds.
  virtual DateTime local_now() = 0;
};

}  // namespace ferrowick
