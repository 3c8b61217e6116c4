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
  // The current local date-time in whole seconds.
  virtual DateTime local_now() = 0;
};

}  // namespace ferrowick
